// End to end: the device clock jumps forwards and backwards with notifications on both sides.
// Each notification the jump passes fires once, each still ahead waits, none is lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"

namespace morrowset::test {
namespace {

namespace clk = platform::core;

struct Planned {
  std::int64_t offset;  // seconds from the clock at registration
  bool after_jump;      // registered once the clock has jumped
  bool fires;           // within the test, as opposed to staying pending
};

struct Row {
  const char* label;  // the test's name suffix
  std::int64_t jump;  // seconds
  std::vector<Planned> planned;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.label; }

// Each row runs in a process of its own (CTest runs them side by side), with its own device.
class ClockJumps : public ::testing::TestWithParam<Row> {};

const Row kRows[] = {
    {"Forward2Hours",
     7200,
     {{3600, false, true},      // jumped over
      {7203, false, true},      // just after the new time
      {10800, false, false}}},  // still an hour ahead
    {"Back1Hour",
     -3600,
     {{2, false, true},      // fires before the jump, and not again after it
      {1800, false, false},  // an hour and a half ahead after the jump
      {3, true, true}}},     // registered in the repeated hour
    {"Forward25Hours",
     90000,
     {{3600, false, true},
      {86400, false, true},  // the same time of day, a day on
      {90003, false, true},
      {93600, false, false}}},
};

TEST_P(ClockJumps, EachPassedNotificationFiresOnceAndNoneIsLost) {
  platform::notify::install_device_clock();
  const Row& row = GetParam();
  TempDevice device;
  Recorder recorder(device.path());
  set_device_clock(wall_time(2027, 6, 2, 12, 0, 0));

  std::vector<HANDLE> handles(row.planned.size());
  std::vector<std::u16string> names(row.planned.size());
  std::size_t before_jump = 0, expected = 0;
  std::int64_t last_due = 0;
  const auto plan = [&](bool after_jump) {
    const std::int64_t now = clk::DeviceClock::now().time_since_epoch().count() /
                             clk::Ticks{std::chrono::seconds{1}}.count() *
                             clk::Ticks{std::chrono::seconds{1}}.count();
    for (std::size_t i = 0; i < row.planned.size(); ++i) {
      const Planned& p = row.planned[i];
      if (p.after_jump != after_jump) continue;
      names[i] = u"n" + platform::core::to_device(std::to_string(i));
      const std::int64_t due = now + (p.offset + 1) * clk::Ticks{std::chrono::seconds{1}}.count();
      handles[i] = register_notification(recorder.application(), &names[i],
                                         clk::to_local(clk::DeviceTime{clk::Ticks{due}}));
      if (!p.fires) continue;
      ++expected;
      if (!after_jump && p.offset <= 3) {
        ++before_jump;
      } else {
        last_due = std::max(last_due, due);
      }
    }
  };
  plan(false);
  ASSERT_TRUE(recorder.wait_for_runs(before_jump));
  shift_device_clock(row.jump);
  plan(true);
  ASSERT_TRUE(recorder.wait_for_runs(expected));
  // Past every expected start, and a moment more for a second firing to show up.
  ASSERT_TRUE(wait_until([&] {
    return clk::DeviceClock::now().time_since_epoch().count() >
           last_due + clk::Ticks{std::chrono::seconds{2}}.count();
  }));

  const auto runs = recorder.runs();
  EXPECT_EQ(runs.size(), expected);
  const auto all = platform::notify::shared()->all().value();
  ASSERT_EQ(all.size(), row.planned.size()) << "a notification was lost";
  for (std::size_t i = 0; i < row.planned.size(); ++i) {
    SCOPED_TRACE(i);
    const std::string name = platform::core::to_host(names[i]);
    const auto fired = std::count_if(runs.begin(), runs.end(),
                                     [&](const Recorder::Run& r) { return r.argument == name; });
    EXPECT_EQ(fired, row.planned[i].fires ? 1 : 0);
    const auto stored = std::find_if(all.begin(), all.end(), [&](const auto& n) {
      return platform::core::notification_handle(n.key) == handles[i];
    });
    ASSERT_NE(stored, all.end());
    EXPECT_EQ(stored->status, row.planned[i].fires ? CNS_SIGNALLED : 0u);
  }
  EXPECT_TRUE(device.stop_service());
}

INSTANTIATE_TEST_SUITE_P(Jumps, ClockJumps, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& row) {
                           return std::string(row.param.label);
                         });

}  // namespace
}  // namespace morrowset::test
