// split_command_line: the C run-time's rules for whitespace, quotes and backslashes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "platform/system/DeviceSpawn.h"

namespace {

struct SplitCase {
  const char* label;
  std::u16string line;
  std::vector<std::u16string> arguments;
};

TEST(SplitCommandLine, FollowsTheRunTimeRules) {
  const SplitCase cases[] = {
      {"plain words", u"a b c", {u"a", u"b", u"c"}},
      {"quotes group", uR"("a b c" d e)", {u"a b c", u"d", u"e"}},
      {"escaped quote and doubled backslash", uR"("ab\"c" "\\" d)", {uR"(ab"c)", uR"(\)", u"d"}},
      {"backslashes before no quote are literal",
       uR"(a\\\b d"e f"g h)",
       {uR"(a\\\b)", u"de fg", u"h"}},
      // 2n+1 backslashes before a quote: n of them and a literal quote.
      {"odd backslashes before a quote", uR"(a\\\"b c d)", {uR"(a\"b)", u"c", u"d"}},
      // 2n backslashes before a quote: n of them, and the quote opens a group.
      {"even backslashes before a quote", uR"(a\\\\"b c" d e)", {uR"(a\\b c)", u"d", u"e"}},
      {"empty", u"", {}},
      {"only spaces", u"   ", {}},
      {"only tabs and spaces", u"\t \t", {}},
      {"tabs separate", u"a\tb", {u"a", u"b"}},
      {"runs of blanks and leading and trailing ones", u"  a  \t b  ", {u"a", u"b"}},
      {"trailing backslash is literal", uR"(a b\)", {u"a", uR"(b\)"}},
      {"trailing backslashes inside an open quote", uR"("a\\)", {uR"(a\\)"}},
      {"empty quotes are an empty argument", uR"(a "" b)", {u"a", u"", u"b"}},
      {"unclosed quote runs to the end", uR"(a "b c)", {u"a", u"b c"}},
      {"quote in mid-word joins", uR"(x"y z"w)", {u"xy zw"}},
      // The older run-time: "" inside quotes is a literal quote and also ends the group.
      {"doubled quote inside quotes", uR"("a""b c" d)", {uR"(a"b)", u"c d"}},
      {"doubled quote outside quotes toggles twice", uR"(a""b c)", {u"ab", u"c"}},
      {"other whitespace is not a separator", u"a\nb\u00A0c", {u"a\nb\u00A0c"}},
      {"non-ASCII and surrogates pass through",
       u"\u00E9t\u00E9 \U0001F600 \xD800x",
       {u"\u00E9t\u00E9", u"\U0001F600", u"\xD800x"}},
  };
  for (const SplitCase& row : cases) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(platform::system::split_command_line(row.line), row.arguments);
  }
}

}  // namespace
