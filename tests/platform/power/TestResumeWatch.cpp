// Resumes seen through the clocks, played on a clock seam; whether our alarm woke the host is
// the verdict's (TestWokenByUs.cpp), here only seen to be applied.
#include <gtest/gtest.h>
#include <time.h>

#include <chrono>
#include <optional>

#include "platform/core/Clocks.h"
#include "platform/power/ResumeWatch.h"

namespace {

using namespace std::chrono_literals;
using platform::core::HostClocks;
using platform::core::HostTime;
using platform::power::AlarmSeen;
using platform::power::ResumeWatch;

const HostTime kAlarm = platform::core::from_unix_ms(1'798'790'400'000);  // 2027-01-01 08:00 UTC

// The three clocks at a start, then moved by what happened: awake time passes on both, a sleep
// only on CLOCK_BOOTTIME; the wall clock reads what it reads at the look.
struct FakeClocks {
  HostClocks now{kAlarm - 3h, platform::core::MonotonicTime{50s}, platform::core::BootTime{50s}};
  void pass(std::chrono::nanoseconds awake, std::chrono::nanoseconds asleep, HostTime wall) {
    now.monotonic += awake;
    now.boottime += awake + asleep;
    now.realtime = wall;
  }
};

TEST(ResumeWatch, ASleepIsSeenOnceAndJudgedByTheAlarm) {
  struct Row {
    const char* label;
    std::chrono::nanoseconds asleep;
    std::chrono::milliseconds woke;  // the wall clock at the look, from the alarm
    AlarmSeen alarm;
    bool resume;
    bool ours;
  };
  const Row rows[] = {
      {"slept 3 h, woke 2 s after the alarm", 3h, 2s, {kAlarm, true}, true, true},
      {"slept 3 h, woke an hour after the alarm", 3h, 1h, {kAlarm, true}, true, false},
      {"slept 3 h, no alarm armed", 3h, 2s, {std::nullopt, false}, true, false},
      {"no sleep", 0s, 2s, {kAlarm, true}, false, false},
      // Two clock reads a few ms apart are not a sleep.
      {"the jitter of reading two clocks", 150ms, 2s, {kAlarm, true}, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeClocks clocks;
    ResumeWatch watch([&] { return clocks.now; });
    // A wall clock off the ms: the record keeps it to the ms, as the device state does.
    clocks.pass(10s, row.asleep, kAlarm + row.woke + 300us);
    const std::optional<ResumeWatch::Resume> resume = watch.check(row.alarm);
    ASSERT_EQ(resume.has_value(), row.resume);
    if (!resume) continue;
    EXPECT_EQ(resume->slept, row.asleep);
    EXPECT_EQ(resume->record.woken_by_us, row.ours);
    EXPECT_EQ(resume->record.realtime, kAlarm + row.woke);
    EXPECT_EQ(resume->record.monotonic, clocks.now.monotonic);
    EXPECT_EQ(resume->record.alarm, row.alarm.at);
    EXPECT_FALSE(watch.check(row.alarm)) << "one sleep is one resume";
  }
}

TEST(ResumeWatch, LogindsSignalIsTheResumeTheClocksShowNotASecondOne) {
  struct Row {
    const char* label;
    bool clocks_first;  // the loop looked at the clocks before logind's signal arrived
    std::chrono::nanoseconds asleep;  // below kMinSleep the clocks cannot tell
    bool from_signal;                 // the signal gives a resume of its own
  };
  const Row rows[] = {
      {"the signal first: the clocks' resume", false, 3h, true},
      {"the clocks first: the signal adds none", true, 3h, false},
      {"a sleep too short for the clocks", false, 100ms, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeClocks clocks;
    ResumeWatch watch([&] { return clocks.now; });
    clocks.pass(1s, row.asleep, kAlarm + 2s);
    const AlarmSeen alarm{kAlarm, true};
    if (row.clocks_first) {
      ASSERT_TRUE(watch.check(alarm));
    }
    const std::optional<ResumeWatch::Resume> resume = watch.resumed(alarm);
    ASSERT_EQ(resume.has_value(), row.from_signal);
    if (resume) {
      EXPECT_EQ(resume->slept, row.asleep >= ResumeWatch::kMinSleep ? row.asleep : 0s);
      EXPECT_TRUE(resume->record.woken_by_us);
    }
    EXPECT_FALSE(watch.check(alarm)) << "the clocks do not count it again";
    // A later sleep is a resume of its own, whichever says so.
    clocks.pass(2 * ResumeWatch::kSameResume, 3h, kAlarm + 9'000s);
    const std::optional<ResumeWatch::Resume> next = watch.resumed(alarm);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->record.woken_by_us);
  }
}

// What the watch reads by default: the kernel's three clocks, on their own scales.
TEST(ResumeWatch, TheClocksReadAreTheKernels) {
  timespec wall{};
  timespec monotonic{};
  ::clock_gettime(CLOCK_REALTIME, &wall);
  ::clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const HostClocks now = platform::core::read_host_clocks();
  EXPECT_NEAR(static_cast<double>(platform::core::unix_ms(now.realtime)),
              static_cast<double>(wall.tv_sec) * 1e3, 2e3);
  EXPECT_NEAR(std::chrono::duration<double>(now.monotonic.time_since_epoch()).count(),
              static_cast<double>(monotonic.tv_sec), 2);
  // Read one after the other, the boot clock may trail a clock it never trails by more.
  EXPECT_GE(now.boottime.time_since_epoch() + 1ms, now.monotonic.time_since_epoch());
}

}  // namespace
