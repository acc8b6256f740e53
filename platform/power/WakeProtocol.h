// What a process and the wake helper say over their socket pair: one datagram per message,
// plain ASCII, a word and at most one number. Both sides check every message fully: the helper
// holds a capability and trusts nothing it is sent.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clocks.h"

namespace platform::power::wake_protocol {

// Instants go over the wire as ms since the Unix epoch, whole ms (a finer instant is sent
// floored), from the epoch to the latest either side accepts: 9999-12-31 23:59:59.999 UTC.
inline constexpr core::HostTime kLatestInstant =
    core::kUnixEpoch + std::chrono::milliseconds{253'402'300'799'999};
// The longest message either side sends or reads.
inline constexpr std::size_t kMaxMessage = 64;

// To the helper: "arm <ms>" (an absolute CLOCK_REALTIME instant) or "cancel".
struct Request {
  enum class Kind { Arm, Cancel } kind = Kind::Cancel;
  core::HostTime at = core::kUnixEpoch;  // Arm's
};
// From the helper: "ready" once it holds its timer, or "unavailable <errno>" (then it exits);
// "armed <ms>" and "cancelled" answer the requests, "failed <errno>" one that failed; "fired
// <ms>" when the alarm armed for that instant expired.
struct Reply {
  enum class Kind { Ready, Unavailable, Armed, Cancelled, Failed, Fired } kind = Kind::Ready;
  core::HostTime at = core::kUnixEpoch;  // Armed's and Fired's instant
  int error = 0;                         // Unavailable's and Failed's errno (1 to 4095)
};

std::string format(const Request& request);
std::string format(const Reply& reply);
// Null for anything but exactly one well-formed message: no sign, no leading zero, no space
// but the one, nothing after the number, a number in its range.
std::optional<Request> parse_request(std::string_view text);
std::optional<Reply> parse_reply(std::string_view text);

}  // namespace platform::power::wake_protocol
