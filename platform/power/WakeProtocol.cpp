// The wake helper's messages, written and strictly read.
#include "platform/power/WakeProtocol.h"

#include <array>
#include <cstdint>
#include <utility>

namespace platform::power::wake_protocol {
namespace {

using ReplyKind = Reply::Kind;

constexpr std::int64_t kMaxErrno = 4095;
const std::int64_t kMaxInstantMs = core::unix_ms(kLatestInstant);

// Both format() and parse_reply() go by this table, so the two directions cannot disagree. A kind
// without a row formats as an empty string and is never parsed.
constexpr std::array<std::pair<ReplyKind, std::string_view>, 6> kReplyWords{{
    {ReplyKind::Ready, "ready"},
    {ReplyKind::Unavailable, "unavailable"},
    {ReplyKind::Armed, "armed"},
    {ReplyKind::Cancelled, "cancelled"},
    {ReplyKind::Failed, "failed"},
    {ReplyKind::Fired, "fired"},
}};

// A new kind named in neither this test nor is_errno() would carry an instant.
bool has_number(ReplyKind kind) { return kind != ReplyKind::Ready && kind != ReplyKind::Cancelled; }
bool is_errno(ReplyKind kind) {
  return kind == ReplyKind::Unavailable || kind == ReplyKind::Failed;
}

// A decimal in [0, max]: digits only, "0" or no leading zero.
std::optional<std::int64_t> parse_number(std::string_view digits, std::int64_t max) {
  // Fifteen digits are as many as kLatestInstant has, and they keep the sum below far from
  // overflowing 64 bits whatever `max` is.
  if (digits.empty() || digits.size() > 15 || (digits.size() > 1 && digits[0] == '0'))
    return std::nullopt;
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

// Splits "word number" at its one space; a message without a space has an empty number.
std::pair<std::string_view, std::optional<std::string_view>> split(std::string_view text) {
  const std::size_t space = text.find(' ');
  // No number differs from an empty one: "cancel" gives none and is accepted, while "cancel "
  // gives an empty one and is refused. In "arm 1 2" the number is "1 2", which fails on its space.
  if (space == std::string_view::npos) return {text, std::nullopt};
  return {text.substr(0, space), text.substr(space + 1)};
}

}  // namespace

std::string format(const Request& request) {
  if (request.kind == Request::Kind::Cancel) return "cancel";
  // The range is not checked here: a negative instant would be written with its sign and refused
  // by the reader.
  return "arm " + std::to_string(core::unix_ms(request.at));
}

std::string format(const Reply& reply) {
  for (const auto& [kind, word] : kReplyWords) {
    if (kind != reply.kind) continue;
    std::string text(word);
    if (has_number(kind)) {
      text += " " +
              std::to_string(is_errno(kind) ? std::int64_t{reply.error} : core::unix_ms(reply.at));
    }
    return text;
  }
  return {};
}

std::optional<Request> parse_request(std::string_view text) {
  // Also catches oversized datagrams, which the readers' buffers of kMaxMessage + 1 bytes deliver
  // as one byte too many.
  if (text.size() > kMaxMessage) return std::nullopt;
  const auto [word, number] = split(text);
  if (word == "cancel" && !number) return Request{Request::Kind::Cancel};
  if (word != "arm" || !number) return std::nullopt;
  const auto at = parse_number(*number, kMaxInstantMs);
  if (!at) return std::nullopt;
  return Request{Request::Kind::Arm, core::from_unix_ms(*at)};
}

std::optional<Reply> parse_reply(std::string_view text) {
  if (text.size() > kMaxMessage) return std::nullopt;
  const auto [word, number] = split(text);
  for (const auto& [kind, name] : kReplyWords) {
    if (word != name) continue;
    if (!has_number(kind)) {
      if (number) return std::nullopt;
      return Reply{kind};
    }
    if (!number) return std::nullopt;
    const auto value = parse_number(*number, is_errno(kind) ? kMaxErrno : kMaxInstantMs);
    // An error reply has to name an error, so "failed 0" is refused, whereas "fired 0" is the
    // epoch and valid.
    if (!value || (is_errno(kind) && *value == 0)) return std::nullopt;
    if (is_errno(kind)) return Reply{kind, core::kUnixEpoch, static_cast<int>(*value)};
    return Reply{kind, core::from_unix_ms(*value)};
  }
  return std::nullopt;
}

}  // namespace platform::power::wake_protocol
