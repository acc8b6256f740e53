// The tool's wall times: what `add --at` and `clock set` accept, and how times are printed.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "device/WallTime.h"
#include "platform/core/Clock.h"
#include "tests/support/TimeGuards.h"

namespace {

using device::format_device_instant;
using device::format_wall_time;
using device::parse_wall_time;
using morrowset::test::wall_time;

TEST(WallTime, AcceptsExactlyARealDateAndTimeInEitherForm) {
  struct Row {
    const char* label;
    const char* text;
    std::optional<SYSTEMTIME> expected;  // null: refused
  };
  // The accepted texts have one of two lengths, 16 characters or 19 with seconds, with a blank or
  // a capital T in the middle. "+030" and " 3" fill their field's width and would pass a lenient
  // number reader, so those rows show that each place must hold a digit.
  const Row rows[] = {
      {"without seconds", "2030-01-02 03:04", wall_time(2030, 1, 2, 3, 4)},
      {"with seconds", "2030-01-02 03:04:05", wall_time(2030, 1, 2, 3, 4, 5)},
      {"the last second of a day", "2030-12-31 23:59:59", wall_time(2030, 12, 31, 23, 59, 59)},
      {"a leap day", "2028-02-29 12:00", wall_time(2028, 2, 29, 12, 0)},
      {"the first year there is", "1601-01-01 00:00", wall_time(1601, 1, 1)},
      {"a year before it", "1600-12-31 23:59", std::nullopt},
      {"29 February of a common year", "2030-02-29 12:00", std::nullopt},
      {"31 April", "2030-04-31 12:00", std::nullopt},
      {"month 13", "2030-13-01 00:00", std::nullopt},
      {"month 0", "2030-00-10 00:00", std::nullopt},
      {"day 0", "2030-01-00 00:00", std::nullopt},
      {"hour 24", "2030-01-02 24:00", std::nullopt},
      {"minute 60", "2030-01-02 23:60", std::nullopt},
      {"second 60", "2030-01-02 23:59:60", std::nullopt},
      {"slashes", "2030/01/02 03:04", std::nullopt},
      {"a T between date and time", "2030-01-02T03:04", wall_time(2030, 1, 2, 3, 4)},
      {"a T and seconds", "2030-01-02T03:04:05", wall_time(2030, 1, 2, 3, 4, 5)},
      {"a lowercase t", "2030-01-02t03:04", std::nullopt},
      {"a T and a zone offset", "2030-01-02T03:04:05+01:00", std::nullopt},
      {"a dot before the seconds", "2030-01-02 03:04.05", std::nullopt},
      {"a colon without seconds", "2030-01-02 03:04:", std::nullopt},
      {"one-digit month", "2030-1-02 03:04", std::nullopt},
      {"a sign in the year", "+030-01-02 03:04", std::nullopt},
      {"a space in a field", "2030-01-02  3:04", std::nullopt},
      {"leading blank", " 2030-01-02 03:04", std::nullopt},
      {"milliseconds", "2030-01-02 03:04:05.000", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::optional<SYSTEMTIME> parsed = parse_wall_time(row.text);
    // Past this line both sides hold a value or neither does, so both can be dereferenced below. A
    // mismatch ends the whole test, leaving the later rows unrun.
    ASSERT_EQ(parsed.has_value(), row.expected.has_value());
    if (!parsed) continue;
    // wall_time fills in the weekday too, so the whole record must match.
    EXPECT_EQ(std::memcmp(&*parsed, &*row.expected, sizeof(SYSTEMTIME)), 0)
        << format_wall_time(*parsed) << " weekday " << parsed->wDayOfWeek;
  }
}

TEST(WallTime, PrintsWhatItReadsAndMillisecondsOnRequest) {
  // The texts carry seconds because format_wall_time prints them even when they are zero; a text
  // without them would not come back the same. 1601 is the first year accepted, 9999 the last that
  // four digits can hold.
  for (const char* text : {"2030-01-02 03:04:05", "1601-01-01 00:00:00", "9999-12-31 23:59:59"}) {
    SCOPED_TRACE(text);
    const auto parsed = parse_wall_time(text);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(format_wall_time(*parsed), text);
  }
  // 7 ms is padded to three digits, .007; as .7 it would read as 700 ms.
  EXPECT_EQ(format_wall_time(wall_time(2030, 1, 2, 3, 4, 5, 7), true), "2030-01-02 03:04:05.007");
  // Without the flag the 7 ms are left out.
  EXPECT_EQ(format_wall_time(wall_time(2030, 1, 2, 3, 4, 5, 7)), "2030-01-02 03:04:05");
}

TEST(WallTime, ADeviceInstantIsPrintedInTheLocalZone) {
  // Pins the local zone for this test, so the expected text does not hang on the machine's own
  // setting.
  const morrowset::test::TimeZoneGuard zone("Europe/Berlin");
  const SYSTEMTIME utc = wall_time(2030, 7, 1, 10, 0, 0, 250);
  // The fields are turned into ticks as UTC, with no zone applied; the shift comes in at printing,
  // where 10:00 becomes 12:00 and the 250 ms go through unchanged.
  const auto ticks = platform::core::to_ticks(utc);
  ASSERT_TRUE(ticks);
  // Summer time: two hours ahead of UTC.
  EXPECT_EQ(format_device_instant(platform::core::DeviceTime{*ticks}), "2030-07-01 12:00:00.250");
}

}  // namespace
