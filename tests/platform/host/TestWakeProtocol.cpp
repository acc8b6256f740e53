// The wake helper's messages: each one written is read back the same, and anything but a
// well-formed message is refused (the helper holds a capability on the strength of them).
#include <gtest/gtest.h>

#include <string>

#include "platform/host/WakeProtocol.h"

namespace morrowset::test {
namespace {

namespace protocol = platform::host::wake_protocol;
using protocol::Reply;
using protocol::Request;

// Formats each message and parses the text again, so the writer and the reader are checked against
// each other and not against fixed strings.
TEST(WakeProtocol, EveryMessageReadsBackAsWritten) {
  // The instants cover both ends of the range, 0 and kMaxInstantMs, and one between them that does
  // not fit in 32 bits. Cancel carries no number and reads back with 0.
  const Request requests[] = {{Request::Kind::arm, 0},
                              {Request::Kind::arm, 1798761600123},
                              {Request::Kind::arm, protocol::kMaxInstantMs},
                              {Request::Kind::cancel, 0}};
  for (const Request& r : requests) {
    const std::string text = protocol::format(r);
    SCOPED_TRACE(text);
    const auto back = protocol::parse_request(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, r.kind);
    EXPECT_EQ(back->at_ms, r.at_ms);
  }
  // 4095 is the largest error number a reply may carry; 4096 is refused in the test below. A fired
  // reply carries an instant in milliseconds instead, far above that limit.
  const Reply replies[] = {{Reply::Kind::ready, 0},     {Reply::Kind::unavailable, 1},
                           {Reply::Kind::armed, 17},    {Reply::Kind::cancelled, 0},
                           {Reply::Kind::failed, 4095}, {Reply::Kind::fired, 1798761600123}};
  for (const Reply& r : replies) {
    const std::string text = protocol::format(r);
    SCOPED_TRACE(text);
    const auto back = protocol::parse_reply(text);
    // Stops the test here on a refused message, because the lines below dereference the result.
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, r.kind);
    EXPECT_EQ(back->value, r.value);
  }
}

// The parsers must match the whole text: one known word and, where the kind takes one, a single
// space and a plain decimal number with nothing after it. Each row breaks one such rule.
TEST(WakeProtocol, AnythingButAWellFormedMessageIsRefused) {
  struct Row {
    const char* label;
    // A std::string and not a char pointer, so the row with a NUL keeps its length of six and the
    // parser sees the byte after the 5.
    std::string text;
  };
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
  // Replies have rules of their own: an error number must lie from 1 to 4095, and a word that is
  // valid only as a request is refused.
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
