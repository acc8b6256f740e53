// The suggestion for a misspelt command: a slip of the keyboard finds its word, anything else
// none.
#include <gtest/gtest.h>

#include "device/tool/NearestWord.h"

namespace {

// Runs each typed word against one fixed verb list, so a row's result also depends on which other
// verbs are near it or share its beginning.
TEST(NearestWord, ASlipFindsItsWordAndAnythingElseNone) {
  const std::vector<std::string> verbs = {"serve", "start", "stop",   "status",
                                          "list",  "add",   "remove", "power",
                                          "clock", "log",   "check",  "host-power"};
  struct Row {
    const char* label;
    const char* word;
    std::optional<std::string> nearest;
  };
  // "hostpowr" lacks the "-" and an "e" of "host-power". "rem" is three letters short of "remove"
  // but begins no other verb. The empty word begins every verb, yet gets no suggestion.
  const Row rows[] = {
      {"a letter dropped", "lst", "list"},
      {"a letter added", "lisst", "list"},
      {"a letter changed", "lust", "list"},
      {"two neighbours swapped", "stauts", "status"},
      {"the first of equally near words", "stat", "start"},
      {"two slips in a long word", "hostpowr", "host-power"},
      {"two slips in a short word are another word", "lxx", std::nullopt},
      {"one slip in a two-letter word is too many", "ax", std::nullopt},
      {"the one word it starts", "rem", "remove"},
      {"a start that two words share", "s", std::nullopt},
      {"nothing like any", "frobnicate", std::nullopt},
      {"empty", "", std::nullopt},
  };
  // Comparing the whole optional makes an unwanted suggestion fail just as a missing one does.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(device::tool::nearest_word(row.word, verbs), row.nearest);
  }
}

}  // namespace
