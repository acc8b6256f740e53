// Host text the tool registers: every byte reaches the program as it was given, or the text is
// refused with a line saying where; nothing in between.
#include <gtest/gtest.h>

#include <string>

#include "device/ExactText.h"
#include "platform/core/Text.h"

namespace {

using device::exact_device_text;

// Either refused, or taken as device text that goes back to exactly these bytes.
bool passes_exactly(const std::string& host) {
  std::string why;
  const auto device = exact_device_text(host, "--arguments", why);
  if (!device) {
    EXPECT_NE(why.find("--arguments is not UTF-8 text"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    return false;
  }
  EXPECT_EQ(platform::text::to_host(*device), host);
  return true;
}

TEST(ExactText, EveryByteValueInEveryPositionPassesExactlyOrIsRefused) {
  const std::string base = "\\bin\\x";
  for (std::size_t at = 0; at <= base.size(); ++at) {
    for (int b = 0; b < 256; ++b) {
      SCOPED_TRACE("byte " + std::to_string(b) + " at " + std::to_string(at));
      std::string replaced = base;
      if (at < base.size()) {
        replaced[at] = static_cast<char>(b);
      } else {
        replaced += static_cast<char>(b);
      }
      // One byte among ASCII is text exactly when it is ASCII itself (NUL ends a C string).
      EXPECT_EQ(passes_exactly(replaced), b > 0 && b < 0x80);
    }
  }
}

TEST(ExactText, EveryPairOfBytesIsTakenExactlyWhenItIsUtf8) {
  for (int first = 1; first < 256; ++first) {
    for (int second = 1; second < 256; ++second) {
      std::string host = "a";
      host += static_cast<char>(first);
      host += static_cast<char>(second);
      host += "b";
      const bool ascii = first < 0x80 && second < 0x80;
      const bool two_byte = first >= 0xC2 && first <= 0xDF && second >= 0x80 && second <= 0xBF;
      ASSERT_EQ(passes_exactly(host), ascii || two_byte) << first << " " << second;
    }
  }
}

TEST(ExactText, SequencesThatWouldComeBackOtherwiseAreRefused) {
  struct Row {
    const char* label;
    std::string host;
    bool taken;
  };
  const Row rows[] = {
      {"Latin-1", "caf\xE9", false},
      {"overlong slash", "\xC0\xAF", false},
      {"truncated euro", "\xE2\x82", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      // Six bytes naming a pair would come back as the pair's four.
      {"a pair in six bytes", "\xED\xA0\xBD\xED\xB8\x80", false},
      {"four-byte emoji", "\xF0\x9F\x98\x80", true},
      // A lone surrogate's three bytes are how the device hands such text out; they come back.
      {"a lone surrogate as the device writes it", "x\xED\xA0\x80", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(passes_exactly(row.host), row.taken);
  }
}

}  // namespace
