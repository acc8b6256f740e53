// The LEFT column's spans: the two largest units, singular where the count is one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "device/tool/TimeSpan.h"

namespace morrowset::test {
namespace {

// Runs a table of second counts through format_time_span and compares each result with the exact
// text expected.
TEST(TimeSpan, TwoLargestUnits) {
  // The second unit is the one directly below the largest, left out when zero: 3607 s is 1 h, 0
  // min, 7 s and gives "1h", not "1h 7s".
  const struct {
    const char* label;
    std::int64_t seconds;
    const char* text;
  } rows[] = {
      {"nothing", 0, "0s"},
      {"seconds", 45, "45s"},
      {"a whole minute", 60, "1min"},
      {"minutes and seconds", 303, "5min 3s"},
      {"hours and minutes, seconds dropped", 3 * 3600 + 5 * 60 + 59, "3h 5min"},
      {"a whole hour with seconds", 3600 + 7, "1h"},
      {"one day", 86'400 + 3 * 3600, "1 day 3h"},
      {"days", 2 * 86'400 + 3 * 3600 + 60, "2 days 3h"},
      {"weeks and a day", 2 * 604'800 + 86'400, "2 weeks 1 day"},
      {"one week", 604'800 + 3600, "1 week"},
  };
  for (const auto& row : rows) {
    // EXPECT_EQ lets the loop go on after a mismatch, so the label tells which row failed.
    SCOPED_TRACE(row.label);
    EXPECT_EQ(device::tool::format_time_span(std::chrono::seconds(row.seconds)), row.text);
  }
}

}  // namespace
}  // namespace morrowset::test
