// What a process and the wake helper say over their socket pair: one datagram per message,
// plain ASCII, a word and at most one number. Both sides check every message fully: the helper
// holds a capability and trusts nothing it is sent.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::host::wake_protocol {

// The latest instant either side accepts: 9999-12-31 23:59:59.999 UTC, in ms since the epoch.
inline constexpr std::int64_t kMaxInstantMs = 253402300799999;
// The longest message either side sends or reads.
inline constexpr std::size_t kMaxMessage = 64;

// To the helper: "arm <ms>" (an absolute CLOCK_REALTIME instant) or "cancel".
struct Request {
  enum class Kind { arm, cancel } kind = Kind::cancel;
  std::int64_t at_ms = 0;
};
// From the helper: "ready" once it holds its timer, or "unavailable <errno>" (then it exits);
// "armed <ms>" and "cancelled" answer the requests, "failed <errno>" one that failed; "fired
// <ms>" when the alarm armed for that instant expired.
struct Reply {
  enum class Kind { ready, unavailable, armed, cancelled, failed, fired } kind = Kind::ready;
  std::int64_t value = 0;  // the instant, or the errno (1 to 4095)
};

std::string format(const Request& request);
std::string format(const Reply& reply);
// Null for anything but exactly one well-formed message: no sign, no leading zero, no space
// but the one, nothing after the number, a number in its range.
std::optional<Request> parse_request(std::string_view text);
std::optional<Reply> parse_reply(std::string_view text);

}  // namespace platform::host::wake_protocol
