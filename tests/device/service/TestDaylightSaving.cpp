// End to end in Europe/Berlin: a start time in the spring-forward gap fires at the transition,
// one in the fall-back overlap at its first occurrence, and each only once; and one chosen in
// the overlap's second pass (here and in America/New_York) at its instant in that pass.
#include <gtest/gtest.h>

#include <string>

#include "platform/client/DeviceSettings.h"
#include "platform/core/Clock.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"

namespace morrowset::test {
namespace {

namespace clk = platform::core;

// The first "start" record's device instant.
std::int64_t first_start_at() {
  EXPECT_TRUE(wait_for_log("start", 1));
  const auto records = platform::notify::shared()->log_after(0);
  if (records)
    for (const auto& r : *records)
      if (r.kind == "start") return r.at.time_since_epoch().count();
  ADD_FAILURE() << "no start in the log";
  return 0;
}

class DaylightSaving : public ::testing::Test {
 protected:
  DaylightSaving() {
    platform::notify::install_device_clock();
    // The device's zone, which the service uses, is the one this process computes in.
    EXPECT_TRUE(platform::client::set_time_zone(*platform::notify::shared(), "Europe/Berlin"));
  }

  TimeZoneGuard m_zone{"Europe/Berlin"};
  TempDevice m_device;
  Recorder m_recorder{m_device.path()};
};

TEST_F(DaylightSaving, AStartInTheGapFiresAtTheTransition) {
  set_device_clock(wall_time(2027, 3, 28, 1, 59, 58));
  const std::u16string args = u"gap";
  // 2027-03-28 02:30 does not exist in Europe/Berlin: 02:00 CET is followed by 03:00 CEST.
  register_notification(m_recorder.application(), &args, wall_time(2027, 3, 28, 2, 30));
  ASSERT_TRUE(m_recorder.wait_for_runs(1));
  const std::int64_t transition =
      clk::from_local(wall_time(2027, 3, 28, 3, 0)).value().time_since_epoch().count();
  EXPECT_GE(first_start_at(), transition);
  EXPECT_EQ(m_recorder.runs().size(), 1u);
}

TEST_F(DaylightSaving, AStartInTheOverlapFiresAtItsFirstOccurrenceOnly) {
  // 2027-10-31 02:00-03:00 happens twice: first in CEST, then again in CET.
  set_device_clock(wall_time(2027, 10, 31, 2, 29, 58));
  const std::int64_t first =
      clk::from_local(wall_time(2027, 10, 31, 2, 30)).value().time_since_epoch().count();
  const std::u16string args = u"overlap";
  register_notification(m_recorder.application(), &args, wall_time(2027, 10, 31, 2, 30));
  ASSERT_TRUE(m_recorder.wait_for_runs(1));
  EXPECT_GE(first_start_at(), first);
  EXPECT_LT(first_start_at(), first + clk::Ticks{std::chrono::seconds{3600}}.count())
      << "waited for the second 02:30";

  // Into the second 02:30 (CET): nothing fires again.
  set_device_instant(first + clk::Ticks{std::chrono::seconds{3600}}.count() -
                     clk::Ticks{std::chrono::seconds{2}}.count());
  const std::int64_t past_second = first + clk::Ticks{std::chrono::seconds{3600}}.count() +
                                   clk::Ticks{std::chrono::seconds{2}}.count();
  ASSERT_TRUE(
      wait_until([&] { return clk::DeviceClock::now().time_since_epoch().count() > past_second; }));
  EXPECT_EQ(m_recorder.runs().size(), 1u);
}

// Mended: a start chosen in the second pass of the repeated hour was taken for its first
// instant, already gone, and fired at once, up to an hour early.
TEST(RepeatedHour, AStartChosenInEitherPassFiresAtItsInstantInThatPass) {
  const auto utc = [](WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    return clk::to_ticks(wall_time(2027, month, day, hour, minute, second)).value().count();
  };
  struct Row {
    const char* label;
    const char* zone;
    std::int64_t chosen_at;  // the instant the start was registered
    SYSTEMTIME start;
    std::int64_t due;
  };
  // 2027-10-31 02:00-03:00 in Europe/Berlin is CEST, then CET; 2027-11-07 01:00-02:00 in
  // America/New_York is EDT, then EST.
  const Row rows[] = {
      {"Berlin, first pass", "Europe/Berlin", utc(10, 31, 0, 0, 1), wall_time(2027, 10, 31, 2, 30),
       utc(10, 31, 0, 30, 0)},
      {"Berlin, second pass", "Europe/Berlin", utc(10, 31, 1, 0, 1), wall_time(2027, 10, 31, 2, 30),
       utc(10, 31, 1, 30, 0)},
      {"New York, first pass", "America/New_York", utc(11, 7, 5, 0, 1),
       wall_time(2027, 11, 7, 1, 30), utc(11, 7, 5, 30, 0)},
      {"New York, second pass", "America/New_York", utc(11, 7, 6, 0, 1),
       wall_time(2027, 11, 7, 1, 30), utc(11, 7, 6, 30, 0)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TimeZoneGuard zone(row.zone);
    TempDevice device;
    Recorder recorder(device.path());
    platform::notify::install_device_clock();
    ASSERT_TRUE(platform::client::set_time_zone(*platform::notify::shared(), row.zone));
    set_device_instant(row.chosen_at);
    const std::u16string args = u"repeated";
    register_notification(recorder.application(), &args, row.start);
    set_device_instant(row.due - clk::Ticks{std::chrono::seconds{2}}.count());
    ASSERT_TRUE(recorder.wait_for_runs(1));
    EXPECT_GE(first_start_at(), row.due) << "fired before its instant";
    EXPECT_LT(first_start_at(), row.due + clk::Ticks{std::chrono::seconds{60}}.count());
    EXPECT_EQ(recorder.runs().size(), 1u);
  }
}

}  // namespace
}  // namespace morrowset::test
