// Host text the tool registers: every byte reaches the program as it was given; only a NUL,
// which would end the text early, is refused with a line saying where.
#include <gtest/gtest.h>

#include <string>

#include "device/tool/ExactText.h"
#include "platform/core/Text.h"

namespace {

using device::tool::exact_device_text;

// Either refused, or taken as device text that goes back to exactly these bytes.
bool passes_exactly(const std::string& host) {
  std::string why;
  const auto device = exact_device_text(host, "--arguments", why);
  if (!device) {
    EXPECT_NE(why.find("--arguments holds a NUL"), std::string::npos) << why;
    EXPECT_EQ(why.find('\n'), std::string::npos);
    return false;
  }
  EXPECT_EQ(platform::core::to_host(*device), host);
  return true;
}

TEST(ExactText, EveryByteValueInEveryPositionPassesExactly) {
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
      // NUL would end the string the program is handed.
      EXPECT_EQ(passes_exactly(replaced), b > 0);
    }
  }
}

TEST(ExactText, EveryPairOfBytesPassesExactly) {
  for (int first = 1; first < 256; ++first) {
    for (int second = 1; second < 256; ++second) {
      std::string host = "a";
      host += static_cast<char>(first);
      host += static_cast<char>(second);
      host += "b";
      ASSERT_TRUE(passes_exactly(host)) << first << " " << second;
    }
  }
}

TEST(ExactText, SequencesThatAreNotTextPassExactly) {
  struct Row {
    const char* label;
    std::string host;
  };
  const Row rows[] = {
      {"Latin-1", "caf\xE9"},
      {"overlong slash", "\xC0\xAF"},
      {"truncated euro", "\xE2\x82"},
      {"above U+10FFFF", "\xF4\x90\x80\x80"},
      {"a pair in six bytes", "\xED\xA0\xBD\xED\xB8\x80"},
      {"four-byte emoji", "\xF0\x9F\x98\x80"},
      {"a lone surrogate as the device writes it", "x\xED\xA0\x80"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_TRUE(passes_exactly(row.host));
  }
  std::string why;
  EXPECT_FALSE(exact_device_text(std::string("a\0b", 3), "--arguments", why));
  EXPECT_NE(why.find("--arguments"), std::string::npos) << why;
}

}  // namespace
