// The rule that calls a wake ours: the resume, the clocks since and the idle hint.
#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

#include "platform/system/WokenByUs.h"

namespace {

using platform::notify::HostResume;
using platform::system::HostClocks;
using platform::system::IdleHint;
using platform::system::judge_woken_by_us;

// The two clocks use different units, milliseconds for wall time and microseconds for monotonic
// time.
constexpr std::int64_t kResumeWallMs = 1'800'000'000'000;
constexpr std::int64_t kResumeMonoUs = 50'000'000'000;  // about 14 h after boot

HostResume Ours() { return {kResumeWallMs, kResumeMonoUs, kResumeWallMs - 2000, true}; }

// `seconds` after the resume on both clocks, the wall one off by `wall_skew_ms`.
HostClocks After(double seconds, std::int64_t wall_skew_ms = 0) {
  // For 30 seconds and a skew of 1500, the wall clock moves by 31,500 ms and the monotonic one by
  // 30,000,000 us. Linux stops CLOCK_MONOTONIC during suspend, so a later sleep looks like a wall
  // clock that ran ahead.
  const auto us = static_cast<std::int64_t>(seconds * 1e6);
  return {kResumeWallMs + us / 1000 + wall_skew_ms, kResumeMonoUs + us};
}

IdleHint IdleSince(std::int64_t monotonic_us) {
  return {true, static_cast<std::uint64_t>(monotonic_us)};
}

TEST(WokenByUs, OursOnlyWhenEveryPartHolds) {
  struct Row {
    const char* label;
    std::optional<HostResume> resume;
    HostClocks now;
    std::optional<IdleHint> idle;
    bool check_recent;
    const char* reason;
  };
  // Differs from our own resume in this flag alone, so the flag must be what decides that row.
  HostResume theirs = Ours();
  theirs.woken_by_us = false;
  // Each refused row breaks one condition and keeps the others, so its reason shows which check
  // answered. The rows also fence in the limits: 1.5 s of skew passes and 10 s backwards does not,
  // a 30 s old resume passes and one of 61 s does not. In the last row the monotonic clock reads 1
  // s, behind the resume's 50,000 s, which can only happen after a reboot.
  const Row rows[] = {
      {"our alarm, idle since before it", Ours(), After(2),
       IdleSince(kResumeMonoUs - 3'600'000'000), true, "woken-by-us"},
      {"idle since the very instant of the resume", Ours(), After(2), IdleSince(kResumeMonoUs),
       true, "woken-by-us"},
      {"no resume recorded", std::nullopt, After(2), IdleSince(0), true, "no-resume"},
      {"woken far from the alarm, or not by it", theirs, After(2), IdleSince(0), true,
       "not-our-alarm"},
      {"input since the resume: idle again later", Ours(), After(20),
       IdleSince(kResumeMonoUs + 5'000'000), true, "user-input"},
      {"input since the resume: not idle", Ours(), After(2), IdleHint{false, 0}, true,
       "user-input"},
      {"no idle hint: a person is there", Ours(), After(2), std::nullopt, true, "idle-unknown"},
      {"slept again since: the wall clock ran on", Ours(), After(30, 3 * 3600 * 1000), IdleSince(0),
       true, "slept-since"},
      {"the wall clock set back since", Ours(), After(30, -10'000), IdleSince(0), true,
       "slept-since"},
      {"a little wall clock drift is no sleep", Ours(), After(30, 1500), IdleSince(0), true,
       "woken-by-us"},
      {"a reading long after the resume", Ours(), After(61), IdleSince(0), true, "resume-too-old"},
      {"the power key may come later than a reading", Ours(), After(61), IdleSince(0), false,
       "woken-by-us"},
      {"a resume of an earlier boot", Ours(), HostClocks{kResumeWallMs + 5000, 1'000'000},
       IdleSince(0), true, "resume-of-another-boot"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto verdict = judge_woken_by_us(row.resume, row.now, row.idle, row.check_recent);
    EXPECT_EQ(std::string(verdict.reason), row.reason);
    // Ties the flag to the reason, so a verdict cannot give one answer in words and another in the
    // boolean.
    EXPECT_EQ(verdict.woken_by_us, std::string(row.reason) == "woken-by-us");
  }
}

TEST(WokenByUs, TheHostClocksAreInTheResumeRecordsUnits) {
  timespec wall{};
  timespec monotonic{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  const HostClocks now = HostClocks::now();
  // The fraction of a second is dropped from the reference, which accounts for up to 1 s of the 2
  // s tolerance. A value in the wrong unit would be off by a factor of a thousand and fail
  // clearly.
  EXPECT_NEAR(static_cast<double>(now.wall_ms), static_cast<double>(wall.tv_sec) * 1e3, 2e3);
  EXPECT_NEAR(static_cast<double>(now.monotonic_us), static_cast<double>(monotonic.tv_sec) * 1e6,
              2e6);
}

}  // namespace
