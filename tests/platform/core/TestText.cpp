// UTF-16 <-> WTF-8: exact bytes, round trips of any code-unit string, invalid bytes kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/core/Text.h"

namespace {

using platform::text::to_device;
using platform::text::to_host;

std::string hex(std::u16string_view units) {
  std::string out;
  char buffer[8];
  for (char16_t c : units) {
    std::snprintf(buffer, sizeof buffer, "%04X ", static_cast<unsigned>(c));
    out += buffer;
  }
  return out;
}

struct RoundTrip {
  const char* label;
  std::u16string device;
  std::string host;
};

TEST(Text, EncodesAsWtf8AndDecodesBackExactly) {
  const RoundTrip rows[] = {
      {"empty", u"", ""},
      {"ASCII with a backslash path", u"\\Windows\\a.exe /q", "\\Windows\\a.exe /q"},
      {"embedded NUL", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      {"two-byte", u"\u00E9\u00DF", "\xC3\xA9\xC3\x9F"},
      {"three-byte", u"\u20AC\uFFFF", "\xE2\x82\xAC\xEF\xBF\xBF"},
      {"non-BMP as a pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
      {"highest code point", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
      // Unpaired surrogates have no UTF-8 form; WTF-8 gives them three bytes each.
      {"lead alone",
       u"a\xD83D"
       "b",
       "a\xED\xA0\xBD"
       "b"},
      {"trail alone", u"\xDE00", "\xED\xB8\x80"},
      {"lead at the end", u"x\xD800", "x\xED\xA0\x80"},
      {"reversed pair", u"\xDE00\xD83D", "\xED\xB8\x80\xED\xA0\xBD"},
      {"two leads then a trail", u"\xD83D\xD83D\xDE00", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(to_host(row.device), row.host);
    EXPECT_EQ(hex(to_device(row.host)), hex(row.device));
  }
}

struct InvalidBytes {
  const char* label;
  std::string host;
  std::u16string device;
};

TEST(Text, BytesThatAreNotWtf8EachBecomeOneCodeUnit) {
  const InvalidBytes rows[] = {
      {"stray continuation",
       "a\x80"
       "b",
       u"a\xDC80"
       "b"},
      {"byte FF", "\xFF", u"\xDCFF"},
      {"overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
      {"overlong in three bytes", "\xE0\x80\xAF", u"\xDCE0\xDC80\xDCAF"},
      {"truncated at the end", "\xE2\x82", u"\xDCE2\xDC82"},
      // The lead byte is dropped from the sequence, and what follows decodes on its own.
      {"truncated before ASCII",
       "\xE2\x82"
       "A",
       u"\xDCE2\xDC82"
       "A"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xDCF4\xDC90\xDC80\xDC80"},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", u"\xDCF8\xDC88\xDC80\xDC80\xDC80"},
      {"Latin-1 text", "caf\xE9", u"caf\xDCE9"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(hex(to_device(row.host)), hex(row.device));
  }
}

TEST(Text, SurrogatePairInSixBytesDecodesToThePair) {
  // Not what to_host writes, but it comes back as the same character it names.
  const std::u16string device = to_device("\xED\xA0\xBD\xED\xB8\x80");
  EXPECT_EQ(hex(device), hex(u"\U0001F600"));
  EXPECT_EQ(to_host(device), "\xF0\x9F\x98\x80");
}

TEST(Text, RandomCodeUnitStringsRoundTrip) {
  std::mt19937 random(20261222);
  // Mostly surrogates and boundary values, where an encoder goes wrong.
  const char16_t interesting[] = {0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                                  0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF, u'A'};
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(interesting)));
  std::uniform_int_distribution<int> any(0, 0xFFFF);
  for (int i = 0; i < 20'000; ++i) {
    std::u16string device;
    for (int n = length(random); n > 0; --n) {
      const int p = pick(random);
      device += p < static_cast<int>(std::size(interesting)) ? interesting[p]
                                                             : static_cast<char16_t>(any(random));
    }
    ASSERT_EQ(hex(to_device(to_host(device))), hex(device));
  }
}

TEST(Text, RandomBytesDecodeToTextThatRoundTrips) {
  // Whatever the bytes, what comes out is device text like any other: it survives the way to
  // the host and back, so a name read from the host can be handed back unchanged.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20'000; ++i) {
    std::string host;
    for (int n = i % 16; n > 0; --n) host += static_cast<char>(byte(random));
    const std::u16string device = to_device(host);
    ASSERT_EQ(hex(to_device(to_host(device))), hex(device));
  }
}

}  // namespace
