// The event log's JSON writer: every code-unit sequence exact, and what a JSON reader expects.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "platform/notify/JsonCheck.h"
#include "platform/notify/JsonText.h"

namespace {

using platform::notify::json_string;
using platform::notify::json_string_host;
using platform::notify::is_json_object;
using platform::notify::JsonLine;
using platform::notify::JsonList;

TEST(JsonText, QuotesEveryCodeUnitSequenceExactly) {
  struct Row {
    const char* label;
    // Rows with lone surrogates or a zero unit are built from number lists: a literal cannot spell
    // a lone surrogate, and one passed as a pointer would end at the zero.
    std::u16string text;
    std::string json;
  };
  // A pair is combined before encoding: D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
  // or F0 9F 98 80. With two leads and a trail, only the second lead has a partner, so the first
  // is escaped.
  const Row rows[] = {
      {"empty", u"", R"("")"},
      {"plain", u"sync.exe /quiet", R"("sync.exe /quiet")"},
      {"quote and backslash", u"say \"hi\" \\here", R"("say \"hi\" \\here")"},
      {"the short escapes", u"a\nb\rc\td", R"("a\nb\rc\td")"},
      // The other controls have no short form; DEL is escaped too, so a log line stays printable.
      {"other controls", std::u16string{0x0000, 0x0001, 0x001F, 0x007F},
       R"("\u0000\u0001\u001f\u007f")"},
      {"two and three UTF-8 bytes", u"\u00E9\u65E5", "\"\xC3\xA9\xE6\x97\xA5\""},
      {"a pair is one character in four bytes", u"\U0001F600", "\"\xF0\x9F\x98\x80\""},
      {"a lead alone", std::u16string{u'x', 0xD83D, u'y'}, R"("x\ud83dy")"},
      {"a trail alone", std::u16string{0xDC01}, R"("\udc01")"},
      {"a lead at the end", std::u16string{u'x', 0xD800}, R"("x\ud800")"},
      // Reversed, the two are not a pair: each stays itself.
      {"a trail before a lead", std::u16string{0xDC00, 0xD800}, R"("\udc00\ud800")"},
      {"two leads, then a trail", std::u16string{0xD800, 0xD83D, 0xDE00},
       "\"\\ud800\xF0\x9F\x98\x80\""},
      {"the last basic-plane units", std::u16string{0xFFFD, 0xFFFF},
       "\"\xEF\xBF\xBD\xEF\xBF\xBF\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(json_string(row.text), row.json);
  }
}

// Uses well-formed text only, since this parser rejects the escape of a lone surrogate. The UTF-16
// input comes back as UTF-8.
TEST(JsonText, WellFormedTextReadsBackAsItWasWritten) {
  const std::u16string text = u"\\Program Files\\T\u00F6ols \"x\"\n\x01 \U0001F600";
  const nlohmann::json read = nlohmann::json::parse(json_string(text));
  EXPECT_EQ(read.get<std::string>(), "\\Program Files\\T\xC3\xB6ols \"x\"\n\x01 \xF0\x9F\x98\x80");
}

TEST(JsonText, HostTextKeepsItsWtf8Surrogates) {
  // WTF-8's three bytes for a lone surrogate come out as its escape, not as U+FFFD.
  EXPECT_EQ(json_string_host("/tmp/\xED\xB0\x81x"), R"("/tmp/\udc01x")");
  EXPECT_EQ(json_string_host("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

TEST(JsonText, BuildsOneObjectFieldByFieldInOrder) {
  // raw() puts its argument in without quotes or escapes, so it must already be complete JSON;
  // nested objects and lists are therefore finished with str() first. The handle, 2^40 + 1, would
  // not fit in 32 bits.
  const std::string line =
      JsonLine()
          .number("handle", 1099511627777)
          .text("application", std::u16string{u'a', 0xD800})
          .host_text("due", "2030-01-02 03:04:05")
          .real("lateness_ms", 1.5)
          .boolean("late", false)
          .raw("status", JsonLine().number("code", -1).str())
          .raw("arguments", JsonList().host_text("one").host_text("t\"wo").str())
          .str();
  // Compared as text because parsing into nlohmann::json would sort the keys and hide a wrong
  // order. It also pins real() to three decimals, 1.5 becoming 1.500.
  EXPECT_EQ(
      line,
      R"({"handle":1099511627777,"application":"a\ud800","due":"2030-01-02 03:04:05",)"
      R"("lateness_ms":1.500,"late":false,"status":{"code":-1},"arguments":["one","t\"wo"]})");
  EXPECT_EQ(JsonLine().str(), "{}");
  EXPECT_EQ(JsonList().str(), "[]");
}

TEST(JsonCheck, TakesOneObjectAndNothingElse) {
  // The brackets balance, so depth is the only ground for refusing them.
  const std::string deep = std::string(65, '[') + std::string(65, ']');
  // An unpaired surrogate is accepted as an escape, the form the writer produces, but refused as
  // the raw bytes ED A0 80, which are not valid UTF-8. C0 AF is refused as well: it spells "/",
  // 0x2F, in two bytes where one is enough.
  const struct {
    const char* label;
    std::string text;
    bool object;
  } rows[] = {
      {"empty object", "{}", true},
      {"what the writer writes", JsonLine().number("n", -12).host_text("s", "a\"b").str(), true},
      {"nested, numbers, literals, space",
       " {\"a\": [1, -0.5e+3, true, false, null, {\"b\": \"\\u00e9\"}]} ", true},
      {"an unpaired surrogate's escape", "{\"a\":\"\\udc80\"}", true},
      {"UTF-8 text", "{\"a\":\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"}", true},
      {"empty text", "", false},
      {"an array", "[]", false},
      {"a string", "\"{}\"", false},
      {"cut short", "{\"a\":1", false},
      {"two objects", "{}{}", false},
      {"trailing comma", "{\"a\":1,}", false},
      {"bare word", "{\"a\":nul}", false},
      {"leading zero", "{\"a\":01}", false},
      {"control character in a string", "{\"a\":\"\n\"}", false},
      {"bad escape", "{\"a\":\"\\x\"}", false},
      {"a byte that is not UTF-8", "{\"a\":\"\xff\"}", false},
      {"an overlong form", "{\"a\":\"\xc0\xaf\"}", false},
      {"an encoded surrogate", "{\"a\":\"\xed\xa0\x80\"}", false},
      {"too deep", "{\"a\":" + deep + "}", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(is_json_object(row.text), row.object);
  }
}

}  // namespace
