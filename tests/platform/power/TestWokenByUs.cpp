// The one rule that calls a wake ours, through both its steps: the alarm's window at the resume,
// then, over the resume so recorded, the clocks since and the idle hint at the run.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "platform/core/Clocks.h"
#include "platform/power/WokenByUs.h"

namespace {

using namespace std::chrono_literals;
using platform::core::HostClocks;
using platform::core::HostTime;
using platform::core::MonotonicTime;
using platform::notify::HostResume;
using platform::power::AlarmSeen;
using platform::power::IdleHint;
using std::chrono::milliseconds;

const HostTime kAlarm = platform::core::from_unix_ms(1'798'790'400'000);  // 2027-01-01 08:00 UTC
constexpr MonotonicTime kResumeMonotonic{50'000s};                        // about 14 h after boot

TEST(WokenByUs, OursOnlyWhenEveryPartHolds) {
  struct Row {
    const char* label;
    std::optional<milliseconds> woke;  // the resume, from the alarm's instant; none: no resume
    bool armed;                        // the alarm was armed at kAlarm
    bool expired;                      // and had expired by the resume
    milliseconds awake;                // the run's reading: monotonic time since the resume
    milliseconds wall_skew;            // how far the wall clock ran (or was set) past that
    std::optional<milliseconds> idle_since;  // from the resume; none: no idle hint
    bool idle;                               // the hint itself
    bool check_recent;
    const char* reason;
  };
  constexpr auto kLongAgo = -1h;
  const Row rows[] = {
      // The alarm's window.
      {"woke 2 s after the alarm, idle since before it", 2s, true, true, 2s, 0ms, kLongAgo, true,
       true, "woken-by-us"},
      // The RTC counts whole seconds: a wake may read a little before the instant.
      {"woke 0.8 s before the alarm", -800ms, true, true, 2s, 0ms, kLongAgo, true, true,
       "woken-by-us"},
      {"woke 1 s before: the window's first instant", -1s, true, true, 2s, 0ms, kLongAgo, true,
       true, "woken-by-us"},
      {"woke 30 s after, a slow resume: its last", 30s, true, true, 2s, 0ms, kLongAgo, true, true,
       "woken-by-us"},
      {"woke 31 s after the alarm", 31s, true, true, 2s, 0ms, kLongAgo, true, true,
       "not-our-alarm"},
      {"woke 2 s before the alarm", -2s, true, true, 2s, 0ms, kLongAgo, true, true,
       "not-our-alarm"},
      {"woke an hour from the alarm", 1h, true, true, 2s, 0ms, kLongAgo, true, true,
       "not-our-alarm"},
      {"woke at the alarm, which had not expired", 2s, true, false, 2s, 0ms, kLongAgo, true, true,
       "not-our-alarm"},
      {"no alarm armed", 2s, false, false, 2s, 0ms, kLongAgo, true, true, "not-our-alarm"},
      {"no resume recorded", std::nullopt, true, true, 2s, 0ms, kLongAgo, true, true, "no-resume"},
      // The clocks since the resume.
      {"slept again since: the wall clock ran on", 2s, true, true, 30s, 3h, kLongAgo, true, true,
       "slept-since"},
      {"the wall clock set back since", 2s, true, true, 30s, -10s, kLongAgo, true, true,
       "slept-since"},
      {"a little wall clock drift is no sleep", 2s, true, true, 30s, 1500ms, kLongAgo, true, true,
       "woken-by-us"},
      {"a reading long after the resume", 2s, true, true, 61s, 0ms, kLongAgo, true, true,
       "resume-too-old"},
      {"the power key may come later than a reading", 2s, true, true, 61s, 0ms, kLongAgo, true,
       false, "woken-by-us"},
      // The monotonic clock behind the resume's: it started again since.
      {"a resume of an earlier boot", 2s, true, true, -40'000s, 0ms, kLongAgo, true, true,
       "resume-of-another-boot"},
      // The idle hint.
      {"idle since the very instant of the resume", 2s, true, true, 2s, 0ms, 0ms, true, true,
       "woken-by-us"},
      {"input since the resume: idle again later", 2s, true, true, 20s, 0ms, 5s, true, true,
       "user-input"},
      {"input since the resume: not idle", 2s, true, true, 2s, 0ms, kLongAgo, false, true,
       "user-input"},
      {"no idle hint: a person is there", 2s, true, true, 2s, 0ms, std::nullopt, true, true,
       "idle-unknown"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::optional<HostResume> resume;
    if (row.woke) {
      const AlarmSeen alarm{row.armed ? std::optional(kAlarm) : std::nullopt, row.expired};
      const HostTime woke = kAlarm + *row.woke;
      resume = HostResume{woke, kResumeMonotonic, alarm.at,
                          platform::power::woken_by_alarm(woke, alarm)};
    }
    const HostTime resumed = kAlarm + row.woke.value_or(0ms);
    const HostClocks now{resumed + row.awake + row.wall_skew, kResumeMonotonic + row.awake, {}};
    std::optional<IdleHint> idle;
    if (row.idle_since) idle = IdleHint{row.idle, kResumeMonotonic + *row.idle_since};
    const auto verdict = platform::power::judge_woken_by_us(resume, now, idle, row.check_recent);
    EXPECT_EQ(std::string(verdict.reason), row.reason);
    EXPECT_EQ(verdict.woken_by_us, std::string(row.reason) == "woken-by-us");
  }
}

}  // namespace
