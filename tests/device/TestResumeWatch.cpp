// Resumes seen through the clocks, and whether our alarm woke the host: played on a clock seam.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "device/ResumeWatch.h"

namespace {

using device::AlarmSeen;
using device::HostClocks;
using device::ResumeWatch;

constexpr std::int64_t kSecondUs = 1'000'000;
constexpr std::int64_t kHourUs = 3600 * kSecondUs;
constexpr std::int64_t kAlarmMs = 1'798'790'400'000;  // 2027-01-01 08:00 UTC

// The three clocks at a start, then moved by what happened: awake time passes on both, a sleep
// only on CLOCK_BOOTTIME; the wall clock reads what it reads at the look.
struct FakeClocks {
  HostClocks now{50 * kSecondUs, 50 * kSecondUs, kAlarmMs - 3 * 3600 * 1000};
  void pass(std::int64_t awake_us, std::int64_t asleep_us, std::int64_t wall_ms) {
    now.monotonic_us += awake_us;
    now.boottime_us += awake_us + asleep_us;
    now.realtime_ms = wall_ms;
  }
};

TEST(ResumeWatch, ASleepIsSeenAndOursOnlyWhenOurAlarmWokeIt) {
  struct Row {
    const char* label;
    std::int64_t asleep_us;
    std::int64_t woke_ms;  // the wall clock at the look
    AlarmSeen alarm;
    bool resume;
    bool ours;
  };
  const Row rows[] = {
      {"slept 3 h, woke 2 s after the alarm",
       3 * kHourUs,
       kAlarmMs + 2000,
       {kAlarmMs, true},
       true,
       true},
      // The RTC counts whole seconds: a wake may read a little before the instant.
      {"woke 0.8 s before the alarm", 3 * kHourUs, kAlarmMs - 800, {kAlarmMs, true}, true, true},
      {"woke 30 s after, a slow resume",
       3 * kHourUs,
       kAlarmMs + 30'000,
       {kAlarmMs, true},
       true,
       true},
      {"woke 31 s after the alarm", 3 * kHourUs, kAlarmMs + 31'000, {kAlarmMs, true}, true, false},
      {"woke 2 s before the alarm", 3 * kHourUs, kAlarmMs - 2000, {kAlarmMs, true}, true, false},
      {"woke far from the alarm", 3 * kHourUs, kAlarmMs + 3'600'000, {kAlarmMs, true}, true, false},
      {"woke at the instant, alarm not expired",
       3 * kHourUs,
       kAlarmMs + 2000,
       {kAlarmMs, false},
       true,
       false},
      {"no alarm armed", 3 * kHourUs, kAlarmMs + 2000, {std::nullopt, false}, true, false},
      {"no sleep", 0, kAlarmMs + 2000, {kAlarmMs, true}, false, false},
      // Two clock reads a few ms apart are not a sleep.
      {"the jitter of reading two clocks",
       150'000,
       kAlarmMs + 2000,
       {kAlarmMs, true},
       false,
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeClocks clocks;
    ResumeWatch watch([&] { return clocks.now; });
    clocks.pass(10 * kSecondUs, row.asleep_us, row.woke_ms);
    const std::optional<ResumeWatch::Resume> resume = watch.check(row.alarm);
    ASSERT_EQ(resume.has_value(), row.resume);
    if (!resume) continue;
    EXPECT_EQ(resume->slept_us, row.asleep_us);
    EXPECT_EQ(resume->record.woken_by_us, row.ours);
    EXPECT_EQ(resume->record.wall_ms, row.woke_ms);
    EXPECT_EQ(resume->record.monotonic_us, clocks.now.monotonic_us);
    EXPECT_EQ(resume->record.alarm_ms, row.alarm.at_ms);
    EXPECT_FALSE(watch.check(row.alarm)) << "one sleep is one resume";
  }
}

TEST(ResumeWatch, LogindsSignalIsTheResumeTheClocksShowNotASecondOne) {
  struct Row {
    const char* label;
    bool clocks_first;       // the loop looked at the clocks before logind's signal arrived
    std::int64_t asleep_us;  // below kMinSleepUs the clocks cannot tell
    bool from_signal;        // the signal gives a resume of its own
  };
  const Row rows[] = {
      {"the signal first: the clocks' resume", false, 3 * kHourUs, true},
      {"the clocks first: the signal adds none", true, 3 * kHourUs, false},
      {"a sleep too short for the clocks", false, 100'000, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    FakeClocks clocks;
    ResumeWatch watch([&] { return clocks.now; });
    clocks.pass(kSecondUs, row.asleep_us, kAlarmMs + 2000);
    const AlarmSeen alarm{kAlarmMs, true};
    if (row.clocks_first) {
      ASSERT_TRUE(watch.check(alarm));
    }
    const std::optional<ResumeWatch::Resume> resume = watch.resumed(alarm);
    ASSERT_EQ(resume.has_value(), row.from_signal);
    if (resume) {
      EXPECT_EQ(resume->slept_us, row.asleep_us >= ResumeWatch::kMinSleepUs ? row.asleep_us : 0);
      EXPECT_TRUE(resume->record.woken_by_us);
    }
    EXPECT_FALSE(watch.check(alarm)) << "the clocks do not count it again";
    // A later sleep is a resume of its own, whichever says so.
    clocks.pass(2 * ResumeWatch::kSameResumeUs, 3 * kHourUs, kAlarmMs + 9'000'000);
    const std::optional<ResumeWatch::Resume> next = watch.resumed(alarm);
    ASSERT_TRUE(next);
    EXPECT_FALSE(next->record.woken_by_us);
  }
}

}  // namespace
