// The wake helper's messages: each one written is read back the same, and anything but a
// well-formed message is refused (the helper holds a capability on the strength of them).
#include <gtest/gtest.h>

#include <string>

#include "platform/power/WakeProtocol.h"

namespace morrowset::test {
namespace {

namespace protocol = platform::power::wake_protocol;
using protocol::Reply;
using protocol::Request;

using platform::core::from_unix_ms;
using platform::core::kUnixEpoch;

// Instants go as ms since the Unix epoch: the text is the wire's, byte for byte.
TEST(WakeProtocol, EveryMessageReadsBackAsWritten) {
  // The cancel row names no instant, so its at keeps the default, and the loop expects parsing
  // "cancel" to give that same default back. The latest instant, 253402300799999, is the last
  // millisecond of the year 9999 in UTC.
  const struct {
    Request request;
    const char* text;
  } requests[] = {{{Request::Kind::Arm, kUnixEpoch}, "arm 0"},
                  {{Request::Kind::Arm, from_unix_ms(1798761600123)}, "arm 1798761600123"},
                  {{Request::Kind::Arm, protocol::kLatestInstant}, "arm 253402300799999"},
                  {{Request::Kind::Cancel}, "cancel"}};
  for (const auto& [r, text] : requests) {
    SCOPED_TRACE(text);
    EXPECT_EQ(protocol::format(r), text);
    // Parsing starts from the literal text, not from what format returned, so a mistake made alike
    // in both directions still fails.
    const auto back = protocol::parse_request(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, r.kind);
    EXPECT_EQ(back->at, r.at);
  }
  // In the unavailable and failed rows kUnixEpoch just fills the place of at, so that the number
  // lands in error. The loop compares both fields for each reply: "armed 17" must give 17 ms in at
  // and leave error at its default.
  const struct {
    Reply reply;
    const char* text;
  } replies[] = {{{Reply::Kind::Ready}, "ready"},
                 {{Reply::Kind::Unavailable, kUnixEpoch, 1}, "unavailable 1"},
                 {{Reply::Kind::Armed, from_unix_ms(17)}, "armed 17"},
                 {{Reply::Kind::Cancelled}, "cancelled"},
                 {{Reply::Kind::Failed, kUnixEpoch, 4095}, "failed 4095"},
                 {{Reply::Kind::Fired, from_unix_ms(1798761600123)}, "fired 1798761600123"}};
  for (const auto& [r, text] : replies) {
    SCOPED_TRACE(text);
    EXPECT_EQ(protocol::format(r), text);
    const auto back = protocol::parse_reply(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, r.kind);
    EXPECT_EQ(back->at, r.at);
    EXPECT_EQ(back->error, r.error);
  }
}

TEST(WakeProtocol, AnythingButAWellFormedMessageIsRefused) {
  struct Row {
    const char* label;
    std::string text;
  };
  // The refused instant 253402300800000 is one above the latest accepted. The twenty nines exceed
  // even an unsigned 64-bit integer, whose maximum is 18446744073709551615. The NUL row passes its
  // length, 6, because a string built from the bare literal would stop at the well-formed "arm 5".
  const Row requests[] = {
      {"empty", ""},
      {"no number", "arm"},
      {"no number after the space", "arm "},
      {"negative", "arm -1"},
      {"a plus sign", "arm +1"},
      {"a leading zero", "arm 01"},
      {"past the latest instant", "arm 253402300800000"},
      {"digits enough to overflow", "arm 99999999999999999999"},
      {"two spaces", "arm  5"},
      {"a second number", "arm 5 6"},
      {"a trailing newline", "arm 5\n"},
      {"a NUL inside", std::string("arm 5\0", 6)},
      {"another case", "ARM 5"},
      {"cancel with a number", "cancel 5"},
      {"a reply sent as a request", "armed 5"},
      {"far too long", "arm " + std::string(100, '1')},
  };
  for (const Row& row : requests) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(protocol::parse_request(row.text));
  }
  // Error numbers run from 1 to 4095: the round trip accepts both ends, and these rows refuse 0
  // and 4096, the neighbours just outside.
  const Row replies[] = {
      {"ready with a number", "ready 1"}, {"fired without one", "fired"},
      {"errno zero", "failed 0"},         {"errno past its range", "unavailable 4096"},
      {"unknown word", "expired 5"},      {"a request sent as a reply", "arm 5"},
  };
  for (const Row& row : replies) {
    SCOPED_TRACE(row.label);
    EXPECT_FALSE(protocol::parse_reply(row.text));
  }
}

}  // namespace
}  // namespace morrowset::test
