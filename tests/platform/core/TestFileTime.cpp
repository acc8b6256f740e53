// SYSTEMTIME <-> FILETIME: known instants, every kind of invalid field, and CompareFileTime.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/core/Clock.h"
#include "windows.h"

namespace {

// Joins the two 32-bit halves into one count. The high half is widened to 64 bits before the
// shift, because shifting a 32-bit value by 32 is undefined in C++.
std::uint64_t value_of(const FILETIME& ft) {
  return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
}

// The inverse of value_of. FILETIME declares its low half first, so the truncating cast comes
// before the shifted one: 0x1'0000'0002 gives low 2 and high 1.
FILETIME file_time(std::uint64_t value) {
  return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

// Compares with EXPECT so that one run reports each field that differs; the caller's SCOPED_TRACE
// names the row. The weekday is compared too, so an expected value must carry the correct one.
void expect_same_fields(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  EXPECT_EQ(a.wYear, b.wYear);
  EXPECT_EQ(a.wMonth, b.wMonth);
  EXPECT_EQ(a.wDayOfWeek, b.wDayOfWeek);
  EXPECT_EQ(a.wDay, b.wDay);
  EXPECT_EQ(a.wHour, b.wHour);
  EXPECT_EQ(a.wMinute, b.wMinute);
  EXPECT_EQ(a.wSecond, b.wSecond);
  EXPECT_EQ(a.wMilliseconds, b.wMilliseconds);
}

// 86,400 seconds times 10,000,000 ticks of 100 ns.
constexpr std::uint64_t kOneDay = 864'000'000'000;

// The table row serves both directions: time is the input of the first conversion and the expected
// output of the second.
struct KnownInstant {
  const char* label;
  SYSTEMTIME time;  // wDayOfWeek is what the conversion back must give
  std::uint64_t ticks;
};

// The tick values can be checked by hand. 1970 lies 134,774 days after 1601, and 134,774 *
// 864,000,000,000 gives the second row. The last row ends in 9'990'000 because 999 ms are
// 9,990,000 ticks.
const KnownInstant kKnown[] = {
    {"the epoch of the scale", {1601, 1, 1, 1, 0, 0, 0, 0}, 0},
    {"the Unix epoch", {1970, 1, 4, 1, 0, 0, 0, 0}, 116'444'736'000'000'000},
    // 2000 is a leap year although it is divisible by 100: divisible by 400.
    {"leap day of a 400-year", {2000, 2, 2, 29, 0, 0, 0, 0}, 125'962'560'000'000'000},
    {"last millisecond of 9999", {9999, 12, 5, 31, 23, 59, 59, 999}, 2'650'467'743'999'990'000},
};

TEST(FileTime, KnownInstantsConvertBothWays) {
  for (const auto& row : kKnown) {
    SCOPED_TRACE(row.label);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&row.time, &ft));
    EXPECT_EQ(value_of(ft), row.ticks);
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
    expect_same_fields(back, row.time);
  }
}

TEST(FileTime, TimeOfDayIsExactTicks) {
  // 01:59:58.007 past midnight, on top of that day's midnight.
  const SYSTEMTIME midnight{2027, 3, 0, 28, 0, 0, 0, 0};
  // Differs from midnight in the time of day alone, so the subtraction below cancels whatever the
  // date contributes.
  const SYSTEMTIME later{2027, 3, 0, 28, 1, 59, 58, 7};
  FILETIME a{}, b{};
  ASSERT_TRUE(SystemTimeToFileTime(&midnight, &a));
  ASSERT_TRUE(SystemTimeToFileTime(&later, &b));
  // 1:59:58 is 7,198 seconds, or 71,980,000,000 ticks, and 7 ms add 70,000. The ULL suffix
  // matters: the product does not fit in 32 bits.
  EXPECT_EQ(value_of(b) - value_of(a), ((1 * 60 + 59) * 60 + 58) * 10'000'000ULL + 70'000ULL);
}

TEST(FileTime, DayOfWeekIgnoredOnInputSetOnOutput) {
  // The third field is the weekday, with Sunday as 0, so the 6 here says Saturday.
  SYSTEMTIME wrong{2026, 12, 6, 22, 18, 0, 0, 0};  // 2026-12-22 is a Tuesday, not a Saturday
  SYSTEMTIME right = wrong;
  right.wDayOfWeek = 2;
  FILETIME from_wrong{}, from_right{};
  ASSERT_TRUE(SystemTimeToFileTime(&wrong, &from_wrong));
  ASSERT_TRUE(SystemTimeToFileTime(&right, &from_right));
  // Equal ticks show that the weekday took no part in the conversion. The check on back then shows
  // that it is worked out from the date alone.
  EXPECT_EQ(value_of(from_wrong), value_of(from_right));
  SYSTEMTIME back{};
  ASSERT_TRUE(FileTimeToSystemTime(&from_wrong, &back));
  EXPECT_EQ(back.wDayOfWeek, 2);
}

// The weekday in from may stay 0, since the conversion ignores it. The one in to must be right,
// because expect_same_fields compares it.
struct DayStep {
  const char* label;
  SYSTEMTIME from;
  SYSTEMTIME to;  // one day later
};

TEST(FileTime, AddingOneDayCrossesMonthsAndYears) {
  const DayStep rows[] = {
      // 2100 is divisible by 100 and not by 400: no February 29th.
      {"century without leap day", {2100, 2, 0, 28, 7, 30, 0, 0}, {2100, 3, 1, 1, 7, 30, 0, 0}},
      {"leap year", {2028, 2, 0, 28, 7, 30, 0, 0}, {2028, 2, 2, 29, 7, 30, 0, 0}},
      {"year end", {2026, 12, 0, 31, 23, 59, 59, 999}, {2027, 1, 5, 1, 23, 59, 59, 999}},
      {"30-day month", {2027, 4, 0, 30, 0, 0, 0, 0}, {2027, 5, 6, 1, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&row.from, &ft));
    // The day is added to the joined 64-bit value, so a carry out of the low half reaches the high
    // half. Adding to dwLowDateTime alone would lose it.
    FILETIME next = file_time(value_of(ft) + kOneDay);
    SYSTEMTIME got{};
    ASSERT_TRUE(FileTimeToSystemTime(&next, &got));
    expect_same_fields(got, row.to);
  }
}

// Starts at noon on 1601-01-01 and stops on reaching 2500-01-01, which takes 328,353 steps. The
// checks in the loop are ASSERTs, so the first slip ends the test instead of repeating itself for
// each later day.
TEST(FileTime, EveryDayFrom1601To2500RoundTripsAndCountsWeekdays) {
  // Walks the calendar one day at a time: any slip at a month, leap day or century shows here.
  SYSTEMTIME day{1601, 1, 1, 1, 12, 0, 0, 0};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&day, &ft));
  std::uint64_t ticks = value_of(ft);
  WORD weekday = 1;  // 1601-01-01 was a Monday
  while (day.wYear < 2500) {
    ticks += kOneDay;
    // Counted independently of the date, so a skipped or repeated day puts it out of step with the
    // converted weekday. Saturday wraps to Sunday: (6 + 1) % 7 is 0.
    weekday = static_cast<WORD>((weekday + 1) % 7);
    FILETIME next = file_time(ticks);
    SYSTEMTIME got{};
    ASSERT_TRUE(FileTimeToSystemTime(&next, &got));
    ASSERT_EQ(got.wDayOfWeek, weekday) << got.wYear << '-' << got.wMonth << '-' << got.wDay;
    const bool next_day_same_month = got.wMonth == day.wMonth && got.wDay == day.wDay + 1;
    // The remainder makes December lead to January: 12 % 12 + 1 is 1, while April gives 4 % 12 +
    // 1, which is 5.
    const bool first_of_month = got.wDay == 1 && (got.wMonth == day.wMonth % 12 + 1);
    ASSERT_TRUE(next_day_same_month || first_of_month)
        << day.wYear << '-' << day.wMonth << '-' << day.wDay;
    FILETIME again{};
    ASSERT_TRUE(SystemTimeToFileTime(&got, &again));
    // Compared with the running count and not with the previous result, so errors cannot cancel
    // out from day to day.
    ASSERT_EQ(value_of(again), ticks);
    day = got;
  }
}

struct InvalidTime {
  const char* label;
  SYSTEMTIME time;
};

TEST(FileTime, InvalidFieldsFailAndLeaveOutputUntouched) {
  const InvalidTime rows[] = {
      {"month 0", {2027, 0, 0, 1, 0, 0, 0, 0}},
      {"month 13", {2027, 13, 0, 1, 0, 0, 0, 0}},
      {"day 0", {2027, 1, 0, 0, 0, 0, 0, 0}},
      {"April 31st", {2027, 4, 0, 31, 0, 0, 0, 0}},
      {"February 29th of a common year", {2027, 2, 0, 29, 0, 0, 0, 0}},
      // Divisible by 100 and not by 400: a common year.
      {"February 29th of 1900", {1900, 2, 0, 29, 0, 0, 0, 0}},
      {"February 30th of a leap year", {2028, 2, 0, 30, 0, 0, 0, 0}},
      {"hour 24", {2027, 1, 0, 1, 24, 0, 0, 0}},
      {"minute 60", {2027, 1, 0, 1, 0, 60, 0, 0}},
      {"second 60", {2027, 1, 0, 1, 0, 0, 60, 0}},
      {"millisecond 1000", {2027, 1, 0, 1, 0, 0, 0, 1000}},
      {"year before the scale", {1600, 12, 0, 31, 23, 59, 59, 999}},
      {"year 30828", {30828, 1, 0, 1, 0, 0, 0, 0}},
      {"all fields zero", {0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Two recognizable patterns, so that a write to either half before the fields are rejected
    // shows up.
    FILETIME ft{0xDEADBEEF, 0xCAFEF00D};
    // The last error keeps its value between calls. Without this reset, the error left by the
    // previous row would satisfy the check below.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SystemTimeToFileTime(&row.time, &ft));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(ft.dwLowDateTime, 0xDEADBEEF);
    EXPECT_EQ(ft.dwHighDateTime, 0xCAFEF00D);
  }
}

TEST(FileTime, FileTimesBeyondTheRangeFail) {
  // The last millisecond the conversion accepts. Its ticks are the base of the first row below and
  // are converted back at the end, which pins the limit from both sides.
  const SYSTEMTIME last{30827, 12, 0, 31, 23, 59, 59, 999};
  FILETIME ft{};
  ASSERT_TRUE(SystemTimeToFileTime(&last, &ft));
  const std::uint64_t rows[] = {
      value_of(ft) + 10'000,     // the first millisecond of 30828
      0x7FFF'FFFF'FFFF'FFFFULL,  // the largest signed value
      0x8000'0000'0000'0000ULL,  // high bit set
      0xFFFF'FFFF'FFFF'FFFFULL,
  };
  for (std::uint64_t value : rows) {
    SCOPED_TRACE(value);
    const FILETIME in = file_time(value);
    // Not a real date, and it need not be: eight different values make a change to one field, or a
    // swap of two, visible.
    SYSTEMTIME st{1, 2, 3, 4, 5, 6, 7, 8};
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(FileTimeToSystemTime(&in, &st));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    expect_same_fields(st, SYSTEMTIME{1, 2, 3, 4, 5, 6, 7, 8});
  }
  SYSTEMTIME back{};
  // The limit is inclusive: the value one millisecond below the first failing row still converts.
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 30827);
}

TEST(FileTime, SubMillisecondTicksAreDropped) {
  // A millisecond is 10,000 ticks, so 12,345 ticks give 1 ms and the remaining 2,345 have no field
  // to go to.
  const FILETIME ft = file_time(116'444'736'000'000'000ULL + 12'345);  // 1.2345 ms after 1970
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &st));
  EXPECT_EQ(st.wMilliseconds, 1);
  EXPECT_EQ(st.wSecond, 0);
}

// The expected values are exact, not just signs, so -1, 0 and 1 are part of what is checked.
TEST(CompareFileTime, OrdersAsUnsigned64BitValues) {
  struct Row {
    const char* label;
    std::uint64_t a, b;
    LONG expected;
  };
  const Row rows[] = {
      {"equal", 5, 5, 0},
      {"earlier", 4, 5, -1},
      {"later", 6, 5, 1},
      // The high half decides even when the low half says otherwise.
      {"high half wins", 0x1'0000'0000ULL, 0x0'FFFF'FFFFULL, 1},
      {"low half breaks a tie", 0x1'0000'0001ULL, 0x1'0000'0002ULL, -1},
      // Unsigned: a high bit is a large value, not a negative one.
      {"high bit set is largest", 0x8000'0000'0000'0000ULL, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    const FILETIME a = file_time(row.a);
    const FILETIME b = file_time(row.b);
    EXPECT_EQ(CompareFileTime(&a, &b), row.expected);
    // Swapping the arguments must negate the result, which runs each row in both orders; for equal
    // values, -0 is still 0.
    EXPECT_EQ(CompareFileTime(&b, &a), -row.expected);
  }
}

}  // namespace
