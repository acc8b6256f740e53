// Local wall time across daylight-saving changes, and GetLocalTime through the clock seam.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/core/Clock.h"
#include "tests/support/TimeGuards.h"
#include "windows.h"

namespace {

namespace core = platform::core;
using morrowset::test::ClockGuard;
using morrowset::test::TimeZoneGuard;
using morrowset::test::wall_time;

using core::DeviceTime;
using core::Ticks;
constexpr std::chrono::hours kHour{1};

// Builds an instant from UTC fields. The result of to_ticks is dereferenced without a check, so
// the arguments must form a valid date. The weekday is passed as 0 because the conversion ignores
// it.
DeviceTime utc(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0,
               WORD ms = 0) {
  return DeviceTime{*core::to_ticks(SYSTEMTIME{year, month, 0, day, hour, minute, second, ms})};
}

// The calendar fields of an instant as UTC, for a failure message.
SYSTEMTIME as_utc(DeviceTime instant) { return *core::from_ticks(instant.time_since_epoch()); }

// Tests compare these strings instead of the structs, so a failure prints both times whole. The
// weekday is part of the text and so part of the comparison. Eight fields of at most five digits
// and eleven separator characters fit the buffer.
std::string text(const SYSTEMTIME& st) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u dow %u", st.wYear,
                st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
                st.wDayOfWeek);
  return buffer;
}

// A wall time and the one instant it must map to in the given zone.
struct FromLocalRow {
  const char* label;
  const char* zone;
  SYSTEMTIME local;
  DeviceTime expected;
};

// The expected instants follow from the zone's offset: Berlin is one hour ahead of UTC in winter,
// so 12:00 is 11:00 UTC, and two in summer, so it is 10:00 UTC. A time inside a gap maps to the
// instant of the change, however far into the gap it lies: 02:00 and 02:30 both give 01:00 UTC.
TEST(FromLocal, FindsTheInstantAcrossDaylightSavingChanges) {
  const FromLocalRow rows[] = {
      {"Berlin winter", "Europe/Berlin", wall_time(2027, 1, 15, 12, 0), utc(2027, 1, 15, 11, 0)},
      {"Berlin summer", "Europe/Berlin", wall_time(2027, 7, 1, 12, 0), utc(2027, 7, 1, 10, 0)},
      {"Berlin, last second before spring forward, milliseconds carried", "Europe/Berlin",
       wall_time(2027, 3, 28, 1, 59, 59, 500), utc(2027, 3, 28, 0, 59, 59, 500)},
      // 2027-03-28 02:30 does not exist in Europe/Berlin: clocks go from 02:00 to 03:00.
      {"Berlin gap gives the transition", "Europe/Berlin", wall_time(2027, 3, 28, 2, 30),
       utc(2027, 3, 28, 1, 0)},
      {"Berlin gap start gives the transition", "Europe/Berlin", wall_time(2027, 3, 28, 2, 0),
       utc(2027, 3, 28, 1, 0)},
      {"Berlin end of the gap", "Europe/Berlin", wall_time(2027, 3, 28, 3, 0),
       utc(2027, 3, 28, 1, 0)},
      // 2027-10-31 02:30 happens twice in Europe/Berlin: first in summer time.
      {"Berlin overlap gives the first occurrence", "Europe/Berlin", wall_time(2027, 10, 31, 2, 30),
       utc(2027, 10, 31, 0, 30)},
      {"Berlin after the overlap", "Europe/Berlin", wall_time(2027, 10, 31, 3, 0),
       utc(2027, 10, 31, 2, 0)},
      {"New York winter", "America/New_York", wall_time(2027, 1, 15, 12, 0),
       utc(2027, 1, 15, 17, 0)},
      // 2027-03-14 02:30 does not exist in America/New_York.
      {"New York gap gives the transition", "America/New_York", wall_time(2027, 3, 14, 2, 30),
       utc(2027, 3, 14, 7, 0)},
      // 2027-11-07 01:30 happens twice in America/New_York: first in daylight time.
      {"New York overlap gives the first occurrence", "America/New_York",
       wall_time(2027, 11, 7, 1, 30), utc(2027, 11, 7, 5, 30)},
      {"New York after the overlap", "America/New_York", wall_time(2027, 11, 7, 2, 0),
       utc(2027, 11, 7, 7, 0)},
      // The clocks sprang forward at midnight: 2018-11-04 started at 01:00.
      {"gap at midnight", "America/Sao_Paulo", wall_time(2018, 11, 4, 0, 30),
       utc(2018, 11, 4, 3, 0)},
      // A half-hour change: 02:00 to 02:30 is missing.
      {"half-hour gap", "Australia/Lord_Howe", wall_time(2027, 10, 3, 2, 15),
       utc(2027, 10, 2, 15, 30)},
      {"UTC", "UTC", wall_time(2027, 3, 28, 2, 30, 1, 2), utc(2027, 3, 28, 2, 30, 1, 2)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Lives for one iteration, so each row's zone is undone before the next row sets its own.
    TimeZoneGuard zone(row.zone);
    const auto instant = core::from_local(row.local);
    // Must be an ASSERT: the next line dereferences the result.
    ASSERT_TRUE(instant.has_value());
    EXPECT_EQ(*instant, row.expected) << "got " << text(as_utc(*instant)) << " UTC";
  }
}

// Like FromLocalRow, with the moment of choosing added, which can decide between the two instants
// of a repeated wall time.
struct ChosenAtRow {
  const char* label;
  const char* zone;
  SYSTEMTIME local;
  DeviceTime set_at;  // when the wall time was chosen
  DeviceTime expected;
};

// The rule is the first instant that is not before set_at, falling back to the first of the two
// when both have passed. Berlin's 02:30 is 00:30 or 01:30 UTC: chosen at 01:00:01 UTC it means
// 01:30, chosen at 02:00 UTC it means 00:30 again. Equality counts as not before, as the row
// chosen at the first instant itself shows.
TEST(FromLocal, ATimeInTheRepeatedHourIsItsFirstInstantNotBeforeItWasChosen) {
  const ChosenAtRow rows[] = {
      // 2027-10-31 02:00-03:00 in Europe/Berlin: first CEST (00:00-01:00 UTC), then CET.
      {"Berlin, chosen in the first pass", "Europe/Berlin", wall_time(2027, 10, 31, 2, 30),
       utc(2027, 10, 31, 0, 0, 1), utc(2027, 10, 31, 0, 30)},
      {"Berlin, chosen in the second pass", "Europe/Berlin", wall_time(2027, 10, 31, 2, 30),
       utc(2027, 10, 31, 1, 0, 1), utc(2027, 10, 31, 1, 30)},
      {"Berlin, chosen at the first instant itself", "Europe/Berlin",
       wall_time(2027, 10, 31, 2, 30), utc(2027, 10, 31, 0, 30), utc(2027, 10, 31, 0, 30)},
      {"Berlin, chosen the day before", "Europe/Berlin", wall_time(2027, 10, 31, 2, 30),
       utc(2027, 10, 30, 8, 0), utc(2027, 10, 31, 0, 30)},
      // Both passed: late either way, and the first is what it has been due since.
      {"Berlin, chosen after both", "Europe/Berlin", wall_time(2027, 10, 31, 2, 30),
       utc(2027, 10, 31, 2, 0), utc(2027, 10, 31, 0, 30)},
      // 2027-11-07 01:00-02:00 in America/New_York: first EDT (05:00-06:00 UTC), then EST.
      {"New York, chosen in the first pass", "America/New_York", wall_time(2027, 11, 7, 1, 30),
       utc(2027, 11, 7, 5, 0, 1), utc(2027, 11, 7, 5, 30)},
      {"New York, chosen in the second pass", "America/New_York", wall_time(2027, 11, 7, 1, 30),
       utc(2027, 11, 7, 6, 0, 1), utc(2027, 11, 7, 6, 30)},
      // Outside an overlap the moment of choosing changes nothing.
      {"Berlin gap, chosen late", "Europe/Berlin", wall_time(2027, 3, 28, 2, 30),
       utc(2027, 3, 28, 3, 0), utc(2027, 3, 28, 1, 0)},
      {"Berlin winter, chosen late", "Europe/Berlin", wall_time(2027, 1, 15, 12, 0),
       utc(2027, 1, 16, 0, 0), utc(2027, 1, 15, 11, 0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TimeZoneGuard zone(row.zone);
    const auto instant = core::from_local(row.local, row.set_at);
    ASSERT_TRUE(instant.has_value());
    EXPECT_EQ(*instant, row.expected) << "got " << text(as_utc(*instant)) << " UTC";
  }
}

// 2027 is a common year, and an hour ends at 23. Both are refused before a zone matters, with an
// empty result instead of a corrected time.
TEST(FromLocal, InvalidTimeGivesNothing) {
  TimeZoneGuard zone("Europe/Berlin");
  EXPECT_FALSE(core::from_local(SYSTEMTIME{2027, 2, 0, 29, 12, 0, 0, 0}).has_value());
  EXPECT_FALSE(core::from_local(SYSTEMTIME{2027, 1, 0, 1, 24, 0, 0, 0}).has_value());
}

struct ToLocalRow {
  const char* label;
  const char* zone;
  DeviceTime instant;
  SYSTEMTIME expected;
};

// This direction has no ambiguity: each instant has one wall time. Two instants may share one, as
// 00:30 and 01:30 UTC both read 02:30 in the fall-back night, so the expected times cannot tell
// the passes apart.
TEST(ToLocal, GivesTheWallTimeAndWeekday) {
  const ToLocalRow rows[] = {
      {"Berlin before spring forward", "Europe/Berlin", utc(2027, 3, 28, 0, 59, 59, 999),
       wall_time(2027, 3, 28, 1, 59, 59, 999)},
      {"Berlin at spring forward", "Europe/Berlin", utc(2027, 3, 28, 1, 0),
       wall_time(2027, 3, 28, 3, 0)},
      {"Berlin first 02:30 of the fall-back night", "Europe/Berlin", utc(2027, 10, 31, 0, 30),
       wall_time(2027, 10, 31, 2, 30)},
      {"Berlin second 02:30 of the fall-back night", "Europe/Berlin", utc(2027, 10, 31, 1, 30),
       wall_time(2027, 10, 31, 2, 30)},
      // West of Greenwich the local date is still the day before.
      {"New York evening", "America/New_York", utc(2027, 1, 1, 2, 0),
       wall_time(2026, 12, 31, 21, 0)},
      {"New York fall back", "America/New_York", utc(2027, 11, 7, 6, 0),
       wall_time(2027, 11, 7, 1, 0)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TimeZoneGuard zone(row.zone);
    // The text includes the weekday, so wall_time has to supply the right one for the expected
    // side.
    EXPECT_EQ(text(core::to_local(row.instant)), text(row.expected));
  }
}

// Instants read from a damaged record may lie anywhere in 64 bits.
TEST(ToLocal, AnInstantOutsideTheRangeGivesTheNearestEnd) {
  // With no offset, the ends of the range appear as they are and are not shifted by a zone.
  TimeZoneGuard zone("UTC");
  const struct {
    const char* label;
    DeviceTime instant;
    SYSTEMTIME expected;
  } rows[] = {
      {"the least instant", DeviceTime{Ticks::min()}, wall_time(1601, 1, 1, 0, 0)},
      {"just before the range", DeviceTime{Ticks{-1}}, wall_time(1601, 1, 1, 0, 0)},
      {"the greatest instant", DeviceTime{Ticks::max()}, wall_time(30827, 12, 31, 23, 59, 59, 999)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(text(core::to_local(row.instant)), text(row.expected));
    // Looking up the zone has to cope with the same out-of-range instants as to_local does.
    EXPECT_STREQ(core::zone_at(row.instant).abbreviation, "UTC");
  }
}

TEST(ToLocal, RoundTripsEveryQuarterHourAroundTheChanges) {
  struct Window {
    const char* zone;
    DeviceTime start;
  };
  // Each window opens at noon UTC on the day before a change and runs 36 hours, so the change
  // falls well inside it.
  const Window windows[] = {
      {"Europe/Berlin", utc(2027, 3, 27, 12, 0)},
      {"Europe/Berlin", utc(2027, 10, 30, 12, 0)},
      {"America/New_York", utc(2027, 3, 13, 12, 0)},
      {"America/New_York", utc(2027, 11, 6, 12, 0)},
  };
  for (const auto& window : windows) {
    SCOPED_TRACE(window.zone);
    TimeZoneGuard zone(window.zone);
    // The extra 7 ms give each step a different millisecond part, so the loop also shows that
    // milliseconds survive both conversions. It makes 144 steps; the step at index 10 is 2 h 30
    // min and 70 ms after the start.
    for (DeviceTime t = window.start; t < window.start + 36 * kHour;
         t += std::chrono::minutes{15} + std::chrono::milliseconds{7}) {
      const SYSTEMTIME local = core::to_local(t);
      // Called without a moment of choosing, so a repeated wall time gives its first instant. In
      // Berlin, 01:30 UTC becomes 02:30 and comes back as 00:30 UTC, which is why the check below
      // accepts an hour earlier. That allowance fits only zones that change by one hour.
      const auto back = core::from_local(local);
      ASSERT_TRUE(back.has_value()) << text(local);
      // The second pass through a fall-back hour maps to its first occurrence, an hour earlier.
      ASSERT_TRUE(*back == t || *back == t - kHour) << text(local);
      // Even when the instant differs, its wall time must not.
      ASSERT_EQ(text(core::to_local(*back)), text(local));
    }
  }
}

// Guards nest, and each restores what it found. The wall hours prove that the conversion follows
// along and not just the variable: 12:00 UTC in July is 14:00 in Berlin and 08:00 in New York.
TEST(TimeZoneGuard, RestoresThePreviousZoneOrNone) {
  const DeviceTime instant = utc(2027, 7, 1, 12, 0);
  {
    TimeZoneGuard outer("America/New_York");
    {
      TimeZoneGuard inner("Europe/Berlin");
      EXPECT_STREQ(std::getenv("TZ"), "Europe/Berlin");
      EXPECT_EQ(core::to_local(instant).wHour, 14);
    }
    EXPECT_STREQ(std::getenv("TZ"), "America/New_York");
    EXPECT_EQ(core::to_local(instant).wHour, 8);
  }
  const char* before = std::getenv("TZ");
  // A copy, because changing the environment may invalidate the pointer from getenv.
  const std::string saved = before ? before : "";
  ::unsetenv("TZ");
  { TimeZoneGuard zone("Europe/Berlin"); }
  // A variable that was not set has to be removed again, not left behind with some value.
  EXPECT_EQ(std::getenv("TZ"), nullptr);
  if (before) ::setenv("TZ", saved.c_str(), 1);
}

// The offset and its provider are shared by the whole process, so a value set in one test would
// otherwise shift the clock of the next.
class LocalTimeSeam : public ::testing::Test {
 protected:
  void TearDown() override {
    // The provider goes first. One test's provider captures a local variable by reference, and
    // that variable is gone by the time TearDown runs, so nothing may call it again. Invalidating
    // then drops the value still remembered from set_offset.
    core::set_offset_provider(nullptr);
    core::invalidate_offset();
  }
};

TEST_F(LocalTimeSeam, GetLocalTimeReadsTheHostSource) {
  TimeZoneGuard zone("Europe/Berlin");
  // The empty second argument is a zero offset, so the host instant stands for the same moment as
  // the device instant.
  core::set_host_source([] { return core::on_host(utc(2027, 3, 28, 0, 59, 59, 250), {}); });
  // Set explicitly, so that the expected time depends on the host source alone.
  core::set_offset(Ticks::zero());
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // Put back before the check, so the fixed source is gone whether or not the comparison succeeds.
  core::reset_host_source();
  EXPECT_EQ(text(now), text(wall_time(2027, 3, 28, 1, 59, 59, 250)));
}

TEST_F(LocalTimeSeam, GetLocalTimeAddsTheDeviceOffset) {
  TimeZoneGuard zone("Europe/Berlin");
  // The zone guard has to come first, because the wall time given here is read in the current
  // zone.
  ClockGuard fixed(wall_time(2027, 3, 28, 1, 30));
  core::set_offset(kHour);  // the device runs an hour ahead: past the spring-forward change
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The offset moves the instant, not the wall time. 01:30 in Berlin is 00:30 UTC; an hour later
  // is 01:30 UTC, which reads 03:30 in summer time. Adding to the wall fields would give 02:30,
  // which does not exist that night.
  EXPECT_EQ(text(now), text(wall_time(2027, 3, 28, 3, 30)));
  EXPECT_EQ(core::DeviceClock::now(), core::on_device(fixed.now(), kHour));
}

// Counts the provider's calls to show that the offset is remembered: two reads cost one call, and
// only invalidate_offset leads to another.
TEST_F(LocalTimeSeam, OffsetProviderIsReadOnceUntilInvalidated) {
  int reads = 0;
  core::set_offset_provider([&reads] {
    ++reads;
    return Ticks{42};
  });
  EXPECT_EQ(core::offset(), Ticks{42});
  EXPECT_EQ(core::offset(), Ticks{42});
  EXPECT_EQ(reads, 1);
  core::invalidate_offset();
  EXPECT_EQ(core::offset(), Ticks{42});
  EXPECT_EQ(reads, 2);
  core::set_offset(Ticks{7});  // a test's value wins over the provider until the next invalidate
  EXPECT_EQ(core::offset(), Ticks{7});
  // Still two: a value set directly is returned without asking the provider.
  EXPECT_EQ(reads, 2);
}

TEST_F(LocalTimeSeam, GetLocalTimeFollowsTzChangedInProcess) {
  // Given as an instant and not as a wall time, so the clock means the same moment in both zones.
  ClockGuard fixed(core::on_host(utc(2027, 1, 15, 12, 0), {}));
  SYSTEMTIME berlin{}, new_york{};
  {
    TimeZoneGuard zone("Europe/Berlin");
    GetLocalTime(&berlin);
  }
  // Set without tzset(): the platform notices the change itself.
  const char* before = std::getenv("TZ");
  // Copied before the variable is overwritten, as the earlier pointer may not survive that.
  const std::string saved = before ? before : "";
  ::setenv("TZ", "America/New_York", 1);
  GetLocalTime(&new_york);
  // The environment is restored before the checks, which use only the two saved times.
  if (before) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  EXPECT_EQ(berlin.wHour, 13);
  // 12:00 UTC is 07:00 in New York in winter. A zone still remembered from the first call would
  // give Berlin's 13:00.
  EXPECT_EQ(new_york.wHour, 7);
}

// The inner block ends the guard's life, so the last check reads the clock as the guard left it.
TEST(ClockGuard, StandsStillMovesOnRequestAndRestoresTheHostClock) {
  TimeZoneGuard zone("America/New_York");
  {
    // 100 ms before the first 01:00 of New York's fall-back night, which has two of them.
    ClockGuard fixed(wall_time(2027, 11, 7, 0, 59, 59, 900));
    SYSTEMTIME a{}, b{};
    GetLocalTime(&a);
    GetLocalTime(&b);
    EXPECT_EQ(text(a), text(b));
    // Moves the instant, so the wall time follows the zone's rules.
    fixed.advance(std::chrono::milliseconds{100});
    GetLocalTime(&a);
    EXPECT_EQ(text(a), text(wall_time(2027, 11, 7, 1, 0)));
    fixed.advance(std::chrono::hours{1});  // back through the fall-back hour: 01:00 again
    GetLocalTime(&a);
    EXPECT_EQ(text(a), text(wall_time(2027, 11, 7, 1, 0)));
    // Unlike advance, set jumps to a wall time whatever the clock showed before.
    fixed.set(wall_time(2030, 6, 1, 8, 0));
    GetLocalTime(&a);
    EXPECT_EQ(text(a), text(wall_time(2030, 6, 1, 8, 0)));
  }
  // The real clock again: within a day of what the C library says (a unit slip is far more).
  const std::int64_t real_seconds =
      std::chrono::duration_cast<std::chrono::seconds>(core::HostClock::now() - core::kUnixEpoch)
          .count();
  EXPECT_LT(std::llabs(real_seconds - static_cast<std::int64_t>(std::time(nullptr))), 86'400);
}

}  // namespace
