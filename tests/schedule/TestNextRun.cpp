// The next start time: edge instants, every weekday, entries without a weekday, and local-time
// arithmetic across daylight-saving changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "platform/core/Clock.h"
#include "schedule/ScheduleEntry.h"
#include "tests/support/TimeGuards.h"
#include "winbase.h"

namespace {

using morrowset::test::ClockGuard;
using morrowset::test::TimeZoneGuard;
using morrowset::test::wall_time;

// The day mask gives bit n to the weekday whose wDayOfWeek is n, from Sunday at bit 0 to Saturday
// at bit 6. Monday, wDayOfWeek 1, is therefore 0x02. The rows rely on this match when they pair a
// mask with an expected weekday.
constexpr BYTE kMonday = 1 << 1;
constexpr BYTE kSaturday = 1 << 6;
constexpr BYTE kSunday = 1 << 0;
// 0x3E sets bits 1 to 5, Monday to Friday; bit 0 (Sunday) and bit 6 (Saturday) stay clear.
constexpr BYTE kWorkdays = 0x3E;
// Both zones used below move their clocks by one hour, so adding this to an instant in the first
// pass of a repeated hour shows the same wall time in the second pass.
constexpr std::chrono::hours kHour{1};

// Every field, wDayOfWeek included, so a mismatch names what differs.
std::string Text(const SYSTEMTIME& t) {
  // SYSTEMTIME has no operator==, so the tests compare this text instead. Numbers are not padded:
  // 2027-01-04 07:30 reads "2027-1-4 (day 1) 7:30:0.0".
  std::ostringstream out;
  out << t.wYear << '-' << t.wMonth << '-' << t.wDay << " (day " << t.wDayOfWeek << ") " << t.wHour
      << ':' << t.wMinute << ':' << t.wSecond << '.' << t.wMilliseconds;
  return out.str();
}

SYSTEMTIME Expected(WORD year, WORD month, WORD day, WORD dayOfWeek, WORD hour, WORD minute) {
  // SYSTEMTIME holds wDayOfWeek third, before wDay, so the two arguments change places here:
  // Expected(2027, 1, 4, 1, 7, 30) becomes {2027, 1, 1, 4, 7, 30, 0, 0}. The zeros at the end also
  // make each comparison demand a start time with no seconds or milliseconds, whatever the clock
  // showed.
  return SYSTEMTIME{year, month, dayOfWeek, day, hour, minute, 0, 0};
}

// The flags are the same for every entry, so results differ only through the mask, the time, the
// force argument and the clock.
CScheduleEntry Entry(BYTE days, BYTE hour, BYTE minute) {
  CScheduleEntry entry;
  entry.m_days = days;
  entry.m_flags = SCHED_ENABLED;
  entry.m_hour = hour;
  entry.m_minute = minute;
  return entry;
}

class NextRun : public ::testing::Test {
 protected:
  // The zone must be declared before the clock. Members are constructed in declaration order, and
  // the clock guard needs the zone in force to turn a wall time into an instant.
  TimeZoneGuard m_zone{"Europe/Berlin"};
  // This noon is just a starting value: each test on the fixture sets its own time before it calls
  // the code under test.
  ClockGuard m_clock{wall_time(2027, 1, 4, 12, 0)};
};

// 2027-01-04 is a Monday.
TEST_F(NextRun, EdgeInstants) {
  struct Row {
    const char* label;
    CScheduleEntry entry;
    SYSTEMTIME now;
    BOOL force;
    SYSTEMTIME expected;
  };
  // A result comes from two questions: may today still be used, and if not, which later day has
  // its bit set. On Friday 2027-01-08 at 20:00, 07:30 has passed; Saturday (bit 6) and Sunday (bit
  // 0) are not in 0x3E, so the answer is Monday the 11th. With Monday alone selected and today
  // ruled out, the search has to go a full week, from the 4th to the 11th.
  const Row rows[] = {
      {"a second before: today", Entry(kWorkdays, 7, 30), wall_time(2027, 1, 4, 7, 29, 59), FALSE,
       Expected(2027, 1, 4, 1, 7, 30)},
      {"a millisecond before: today", Entry(kWorkdays, 7, 30),
       wall_time(2027, 1, 4, 7, 29, 59, 999), FALSE, Expected(2027, 1, 4, 1, 7, 30)},
      // The target second is 0, so exactly now is not ahead.
      {"exactly now: next selected day", Entry(kWorkdays, 7, 30), wall_time(2027, 1, 4, 7, 30, 0),
       FALSE, Expected(2027, 1, 5, 2, 7, 30)},
      {"same minute, seconds past: next selected day", Entry(kWorkdays, 7, 30),
       wall_time(2027, 1, 4, 7, 30, 20), FALSE, Expected(2027, 1, 5, 2, 7, 30)},
      {"force on the only selected day", Entry(kMonday, 7, 30), wall_time(2027, 1, 4, 7, 30), TRUE,
       Expected(2027, 1, 11, 1, 7, 30)},
      // Force skips today even when today's time is still ahead.
      {"force before the time on the only day", Entry(kMonday, 7, 30), wall_time(2027, 1, 4, 6, 0),
       TRUE, Expected(2027, 1, 11, 1, 7, 30)},
      {"force to the next workday", Entry(kWorkdays, 7, 30), wall_time(2027, 1, 4, 7, 30), TRUE,
       Expected(2027, 1, 5, 2, 7, 30)},
      {"Saturday only at 23:00 for 22:00", Entry(kSaturday, 22, 0), wall_time(2027, 1, 9, 23, 0),
       FALSE, Expected(2027, 1, 16, 6, 22, 0)},
      {"Friday evening skips the weekend", Entry(kWorkdays, 7, 30), wall_time(2027, 1, 8, 20, 0),
       FALSE, Expected(2027, 1, 11, 1, 7, 30)},
      // The marker bit is no weekday.
      {"marker set in the mask", Entry(kWorkdays | SCHED_MARKER, 7, 30),
       wall_time(2027, 1, 9, 8, 0), FALSE, Expected(2027, 1, 11, 1, 7, 30)},
      {"Saturday night to Sunday midnight", Entry(kSunday, 0, 0), wall_time(2027, 1, 9, 23, 59, 59),
       FALSE, Expected(2027, 1, 10, 0, 0, 0)},
      {"over the year's end", Entry(kWorkdays, 7, 30), wall_time(2026, 12, 31, 23, 0), FALSE,
       Expected(2027, 1, 1, 5, 7, 30)},
      {"onto a leap day", Entry(1 << 2, 7, 30), wall_time(2028, 2, 28, 9, 0), FALSE,
       Expected(2028, 2, 29, 2, 7, 30)},
      // 2100 is no leap year.
      {"2100-02-28 to 2100-03-01", Entry(kMonday, 6, 15), wall_time(2100, 2, 28, 9, 0), FALSE,
       Expected(2100, 3, 1, 1, 6, 15)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    m_clock.set(row.now);
    EXPECT_EQ(Text(row.entry.ComputeNextRun(row.force)), Text(row.expected));
  }
}

// Wednesday 2027-01-06 at 12:00, an entry at 07:30: today's time has passed.
TEST_F(NextRun, EverySingleWeekday) {
  struct Row {
    const char* label;
    BYTE days;
    SYSTEMTIME expected;
  };
  // From Wednesday (3) the distance is (day - 3 + 7) % 7, with 0 counting as 7 because today's
  // time has passed. Sunday gives 4 and lands on the 10th, Tuesday gives 6 and lands on the 12th,
  // Wednesday gives 7 and lands on the 13th.
  const Row rows[] = {
      {"Sunday", 1 << 0, Expected(2027, 1, 10, 0, 7, 30)},
      {"Monday", 1 << 1, Expected(2027, 1, 11, 1, 7, 30)},
      {"Tuesday", 1 << 2, Expected(2027, 1, 12, 2, 7, 30)},
      {"Wednesday, passed today: a week on", 1 << 3, Expected(2027, 1, 13, 3, 7, 30)},
      {"Thursday", 1 << 4, Expected(2027, 1, 7, 4, 7, 30)},
      {"Friday", 1 << 5, Expected(2027, 1, 8, 5, 7, 30)},
      {"Saturday", 1 << 6, Expected(2027, 1, 9, 6, 7, 30)},
  };
  m_clock.set(wall_time(2027, 1, 6, 12, 0));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Text(Entry(row.days, 7, 30).ComputeNextRun(FALSE)), Text(row.expected));
    // With force the day is the same: none of them is today's time still ahead.
    EXPECT_EQ(Text(Entry(row.days, 7, 30).ComputeNextRun(TRUE)), Text(row.expected));
  }
  SCOPED_TRACE("Wednesday, still ahead today");
  // At 12:00 an entry for 13:00 is still ahead, so the selected day is today itself. This is the
  // counterpart of the Wednesday row above, which differs only in its hour.
  EXPECT_EQ(Text(Entry(1 << 3, 13, 0).ComputeNextRun(FALSE)), Text(Expected(2027, 1, 6, 3, 13, 0)));
}

// Such an entry is never registered; the call must still return.
TEST_F(NextRun, NoWeekdayStopsAfterSevenDays) {
  struct Row {
    const char* label;
    BYTE days;
    BYTE hour;
    BOOL force;
    SYSTEMTIME expected;
  };
  // Monday 2027-01-04 at 07:00.
  const Row rows[] = {
      {"no bit, time ahead", 0x00, 9, FALSE, Expected(2027, 1, 11, 1, 9, 0)},
      {"marker only, time ahead", SCHED_MARKER, 8, FALSE, Expected(2027, 1, 11, 1, 8, 0)},
      {"no bit, time passed", 0x00, 6, FALSE, Expected(2027, 1, 12, 2, 6, 0)},
      {"marker only, force", SCHED_MARKER, 8, TRUE, Expected(2027, 1, 12, 2, 8, 0)},
  };
  m_clock.set(wall_time(2027, 1, 4, 7, 0, 30));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(Text(Entry(row.days, row.hour, 0).ComputeNextRun(row.force)), Text(row.expected));
  }
}

TEST_F(NextRun, OutOfRangeTimeReturnsTodayUnchanged) {
  struct Row {
    const char* label;
    BYTE hour, minute;
    BOOL force;
  };
  // AddOneDay refuses an hour of 24 or a minute of 60, as InvalidTimeIsLeftAlone shows, so there
  // is no valid next day to move to. Force cannot get past today either.
  const Row rows[] = {
      {"hour 24", 24, 0, FALSE},
      {"minute 60", 7, 60, FALSE},
      {"hour 255 with force", 255, 0, TRUE},
  };
  // Sunday 2027-01-10, not a selected day: the search would move on if it could.
  m_clock.set(wall_time(2027, 1, 10, 12, 0));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const SYSTEMTIME next = Entry(kWorkdays, row.hour, row.minute).ComputeNextRun(row.force);
    // The hour and minute come back as stored, neither clamped nor carried into the next day: hour
    // 24 stays 24 on the 10th. Callers must be ready for a result that is not a valid time.
    EXPECT_EQ(Text(next), Text(Expected(2027, 1, 10, 0, row.hour, row.minute)));
  }
}

TEST_F(NextRun, IsNotAfterNowAtTheEdges) {
  struct Row {
    const char* label;
    SYSTEMTIME time;
    BOOL expected;
  };
  // The clock stands at 500 milliseconds so that rows can lie one millisecond to either side of
  // it. An invalid time gives FALSE, the same answer as a later one, so FALSE alone does not prove
  // that a time is ahead.
  const Row rows[] = {
      {"now itself", wall_time(2027, 1, 4, 7, 30, 0, 500), TRUE},
      {"a millisecond earlier", wall_time(2027, 1, 4, 7, 30, 0, 499), TRUE},
      {"a millisecond later", wall_time(2027, 1, 4, 7, 30, 0, 501), FALSE},
      {"a day later", wall_time(2027, 1, 5, 7, 30), FALSE},
      {"a year earlier", wall_time(2026, 1, 4, 7, 30), TRUE},
      {"invalid: month 13", SYSTEMTIME{2027, 13, 0, 4, 7, 30, 0, 0}, FALSE},
  };
  m_clock.set(wall_time(2027, 1, 4, 7, 30, 0, 500));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // BOOL is an integer type and this compares values, so the function has to return exactly
    // TRUE; another nonzero value would fail.
    EXPECT_EQ(CScheduleEntry::IsNotAfterNow(row.time), row.expected);
  }
}

TEST(AddOneDay, MovesTheDateAndKeepsTheTime) {
  struct Row {
    const char* label;
    SYSTEMTIME from;
    SYSTEMTIME expected;
  };
  // These rows spell out SYSTEMTIME because Expected cannot carry seconds or milliseconds. The
  // third number is the weekday and the fourth the day: {2027, 1, 2, 5, ...} is Tuesday, January
  // 5.
  const Row rows[] = {
      {"within a month", wall_time(2027, 1, 4, 7, 30, 15, 250),
       SYSTEMTIME{2027, 1, 2, 5, 7, 30, 15, 250}},
      {"month end", wall_time(2027, 1, 31, 23, 59, 59, 999),
       SYSTEMTIME{2027, 2, 1, 1, 23, 59, 59, 999}},
      {"year end", wall_time(2026, 12, 31, 0, 0), SYSTEMTIME{2027, 1, 5, 1, 0, 0, 0, 0}},
      {"onto a leap day", wall_time(2028, 2, 28, 12, 0), SYSTEMTIME{2028, 2, 2, 29, 12, 0, 0, 0}},
      {"off a leap day", wall_time(2028, 2, 29, 12, 0), SYSTEMTIME{2028, 3, 3, 1, 12, 0, 0, 0}},
      {"2100-02-28: no leap day", wall_time(2100, 2, 28, 12, 0),
       SYSTEMTIME{2100, 3, 1, 1, 12, 0, 0, 0}},
      // wDayOfWeek is not read: a wrong one on input is corrected.
      {"wrong weekday on input", SYSTEMTIME{2027, 1, 6, 4, 7, 30, 0, 0},
       SYSTEMTIME{2027, 1, 2, 5, 7, 30, 0, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // AddOneDay changes its argument in place, so it works on a copy and the row stays constant.
    SYSTEMTIME time = row.from;
    ASSERT_TRUE(CScheduleEntry::AddOneDay(time));
    EXPECT_EQ(Text(time), Text(row.expected));
  }
}

TEST(AddOneDay, InvalidTimeIsLeftAlone) {
  // Each row has one field that makes it invalid: month 13, February 29 in a common year, hour 24,
  // minute 60. The weekday 0 is not the reason, since AddOneDay does not read it.
  const SYSTEMTIME rows[] = {
      SYSTEMTIME{2027, 13, 0, 4, 7, 30, 0, 0},
      SYSTEMTIME{2027, 2, 0, 29, 7, 30, 0, 0},
      SYSTEMTIME{2027, 1, 0, 4, 24, 0, 0, 0},
      SYSTEMTIME{2027, 1, 0, 4, 7, 60, 0, 0},
  };
  for (const SYSTEMTIME& row : rows) {
    SCOPED_TRACE(Text(row));
    SYSTEMTIME time = row;
    EXPECT_FALSE(CScheduleEntry::AddOneDay(time));
    // A refusal must leave no half-made change, such as a day already raised, because the caller
    // still holds this time.
    EXPECT_EQ(Text(time), Text(row));
  }
}

// The wall-clock time stays through a daylight-saving change; only the date moves.
TEST(AddOneDay, KeepsTheWallClockAcrossDaylightSaving) {
  struct Row {
    const char* zone;
    const char* label;
    SYSTEMTIME from;
    SYSTEMTIME expected;
  };
  // Adding 24 hours to the instant would fail these rows. From 2026-03-28 02:30 in Berlin it would
  // reach 03:30 on the 29th, and from the first 02:30 on 2026-10-25 it would reach 01:30 on the
  // 26th.
  const Row rows[] = {
      // 2026-03-29 02:30 does not exist in Europe/Berlin.
      {"Europe/Berlin", "onto the spring-forward night", wall_time(2026, 3, 28, 2, 30),
       Expected(2026, 3, 29, 0, 2, 30)},
      {"Europe/Berlin", "off the spring-forward night", wall_time(2026, 3, 29, 2, 30),
       Expected(2026, 3, 30, 1, 2, 30)},
      // 2026-10-25 02:30 happens twice in Europe/Berlin.
      {"Europe/Berlin", "onto the fall-back night", wall_time(2026, 10, 24, 2, 30),
       Expected(2026, 10, 25, 0, 2, 30)},
      {"Europe/Berlin", "off the fall-back night", wall_time(2026, 10, 25, 2, 30),
       Expected(2026, 10, 26, 1, 2, 30)},
      // 2026-03-08 02:30 does not exist in America/New_York.
      {"America/New_York", "onto the spring-forward night", wall_time(2026, 3, 7, 2, 30),
       Expected(2026, 3, 8, 0, 2, 30)},
      {"America/New_York", "off the spring-forward night", wall_time(2026, 3, 8, 2, 30),
       Expected(2026, 3, 9, 1, 2, 30)},
      // 2026-11-01 repeats 01:00-02:00 in America/New_York.
      {"America/New_York", "onto the fall-back night", wall_time(2026, 10, 31, 2, 30),
       Expected(2026, 11, 1, 0, 2, 30)},
      {"America/New_York", "off the fall-back night", wall_time(2026, 11, 1, 1, 30),
       Expected(2026, 11, 2, 1, 1, 30)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + ": " + row.label);
    // The guard lives for one pass of the loop, so each row runs in its own zone. No clock is set,
    // as AddOneDay works from the time it is given.
    TimeZoneGuard zone(row.zone);
    SYSTEMTIME time = row.from;
    ASSERT_TRUE(CScheduleEntry::AddOneDay(time));
    EXPECT_EQ(Text(time), Text(row.expected));
  }
}

// A daily entry at 02:30, computed on the nights the clocks change.
TEST(NextRunAcrossDaylightSaving, DailyEntryAtHalfPastTwo) {
  struct Row {
    const char* zone;
    const char* label;
    SYSTEMTIME now;
    std::chrono::hours
        shift;  // added to the instant of `now`: reaches a repeated hour's second pass
    SYSTEMTIME expected;
  };
  // The entry's time is weighed against the wall clock, not against instants. Both passes of 02:15
  // in Berlin therefore give the same day's 02:30, while 02:45 gives the next day even though a
  // second 02:30 is still to come. In New York the repeated hour is 01:00 to 02:00, so 02:30 comes
  // once, after both passes of 01:45.
  const Row rows[] = {
      {"Europe/Berlin",
       "before the jump: tonight's 02:30, which the jump skips",
       wall_time(2026, 3, 29, 1, 59),
       {},
       Expected(2026, 3, 29, 0, 2, 30)},
      {"Europe/Berlin",
       "just after the jump: 02:30 has passed",
       wall_time(2026, 3, 29, 3, 0),
       {},
       Expected(2026, 3, 30, 1, 2, 30)},
      {"Europe/Berlin",
       "fall-back, first 02:15",
       wall_time(2026, 10, 25, 2, 15),
       {},
       Expected(2026, 10, 25, 0, 2, 30)},
      // Once a day: after the first 02:30 the second one is not taken.
      {"Europe/Berlin",
       "fall-back, first 02:45",
       wall_time(2026, 10, 25, 2, 45),
       {},
       Expected(2026, 10, 26, 1, 2, 30)},
      {"Europe/Berlin", "fall-back, second 02:15", wall_time(2026, 10, 25, 2, 15), kHour,
       Expected(2026, 10, 25, 0, 2, 30)},
      {"America/New_York",
       "before the jump",
       wall_time(2026, 3, 8, 1, 30),
       {},
       Expected(2026, 3, 8, 0, 2, 30)},
      {"America/New_York",
       "just after the jump",
       wall_time(2026, 3, 8, 3, 10),
       {},
       Expected(2026, 3, 9, 1, 2, 30)},
      {"America/New_York",
       "fall-back, first 01:45",
       wall_time(2026, 11, 1, 1, 45),
       {},
       Expected(2026, 11, 1, 0, 2, 30)},
      {"America/New_York", "fall-back, second 01:45", wall_time(2026, 11, 1, 1, 45), kHour,
       Expected(2026, 11, 1, 0, 2, 30)},
      {"America/New_York",
       "fall-back, after the repeated hour",
       wall_time(2026, 11, 1, 2, 45),
       {},
       Expected(2026, 11, 2, 1, 2, 30)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.zone) + ": " + row.label);
    TimeZoneGuard zone(row.zone);
    // Made after the zone guard, since row.now is a wall time and means an instant only within a
    // zone.
    ClockGuard clock(row.now);
    // The shift is added to an instant because a wall time cannot say which pass it means. The
    // first 02:15 in Berlin is 00:15 UTC; one hour later it is 01:15 UTC, which again shows 02:15.
    clock.set(clock.now() + row.shift);
    SYSTEMTIME shown;
    GetLocalTime(&shown);
    // This checks the setup before the result. Had row.now been taken as the second pass, the
    // added hour would show 03:15 instead of 02:15, and the row would stop here rather than blame
    // ComputeNextRun.
    ASSERT_EQ(shown.wHour, row.now.wHour) << "the clock is not at the wall time the row means";
    ASSERT_EQ(shown.wMinute, row.now.wMinute);
    // With every day selected, the expected date depends only on whether 02:30 is still ahead on
    // the wall clock.
    EXPECT_EQ(Text(Entry(SCHED_ALL_DAYS, 2, 30).ComputeNextRun(FALSE)), Text(row.expected));
  }
}

}  // namespace
