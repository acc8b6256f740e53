// UTF-16 <-> host bytes: exact bytes, round trips of any code-unit string without escapes, and
// any bytes back out exactly as they came in.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "platform/core/Text.h"

namespace {

using platform::core::to_device;
using platform::core::to_host;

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
    EXPECT_EQ(to_host(to_device(row.host)), row.host);
  }
}

TEST(Text, BytesThatAreNotUtf8GoBackOutByteForByte) {
  const InvalidBytes rows[] = {
      {"Latin-1 folder name", "\\home\\caf\xE9\\bin", u"\\home\\caf\xDCE9\\bin"},
      {"every escape alone", "\x80\xFF", u"\xDC80\xDCFF"},
      // What to_host writes for U+DC80 is one byte, so the three bytes of that unit stay bytes.
      {"an escape's own three bytes", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
      // Six bytes naming a pair: taken as the pair they would come back as its four bytes.
      {"a pair in six bytes", "\xED\xA0\xBD\xED\xB8\x80", u"\xDCED\xDCA0\xDCBD\xDE00"},
      // A lead taken as a unit would pair with the escape that follows it.
      {"a lone lead before a stray byte", "\xED\xA0\x80\xFF", u"\xDCED\xDCA0\xDC80\xDCFF"},
      {"leads before a stray byte", "\xED\xA0\x80\xED\xA0\x81\x80",
       u"\xDCED\xDCA0\xDC80\xDCED\xDCA0\xDC81\xDC80"},
      {"leads before text",
       "\xED\xA0\x80\xED\xA0\x81"
       "a",
       u"\xD800\xD801"
       "a"},
      {"a trail after a four-byte character", "\xF0\x9F\x98\x80\xED\xB8\x80", u"\U0001F600\xDE00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(hex(to_device(row.host)), hex(row.device));
    EXPECT_EQ(to_host(to_device(row.host)), row.host);
  }
}

TEST(Text, RandomCodeUnitStringsWithoutEscapesRoundTrip) {
  std::mt19937 random(20261222);
  // Mostly surrogates and boundary values, where an encoder goes wrong.
  const char16_t interesting[] = {0x0000, 0x007F, 0x0080, 0x07FF, 0x0800, 0xD7FF, 0xD800, 0xDBFF,
                                  0xDC00, 0xDC7F, 0xDD00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF, u'A'};
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(interesting)));
  std::uniform_int_distribution<int> any(0, 0xFFFF);
  for (int i = 0; i < 20'000; ++i) {
    std::u16string device;
    for (int n = length(random); n > 0; --n) {
      const int p = pick(random);
      char16_t unit = p < static_cast<int>(std::size(interesting))
                          ? interesting[p]
                          : static_cast<char16_t>(any(random));
      // An escape stands for a host byte, which may join its neighbours' into a character.
      if (unit >= 0xDC80 && unit <= 0xDCFF) unit = 0xDC7F;
      device += unit;
    }
    ASSERT_EQ(hex(to_device(to_host(device))), hex(device));
  }
}

TEST(Text, RandomBytesGoBackOutExactly) {
  // Whatever the bytes, a name read from the host is handed back to it unchanged, and what the
  // device holds of it survives the way to the host and back.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  // Mostly the bytes that start or continue a surrogate's three, where a decoder goes wrong.
  const char interesting[] = {'\xED', '\xA0', '\xB0', '\xB2', '\x80', '\xBF', '\xF0', '\x9F', 'a'};
  std::uniform_int_distribution<int> pick(0, 2 * static_cast<int>(std::size(interesting)));
  for (int i = 0; i < 40'000; ++i) {
    std::string host;
    for (int n = i % 16; n > 0; --n) {
      const int p = pick(random);
      host += p < static_cast<int>(std::size(interesting)) ? interesting[p]
                                                           : static_cast<char>(byte(random));
    }
    const std::u16string device = to_device(host);
    ASSERT_EQ(to_host(device), host);
    ASSERT_EQ(hex(to_device(to_host(device))), hex(device));
  }
}

}  // namespace
