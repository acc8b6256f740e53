// Noticing that the host resumed from suspend, and whether our wake alarm woke it. CLOCK_BOOTTIME
// counts the time suspended and CLOCK_MONOTONIC does not, so their difference grows by exactly
// each sleep: the service reads it whenever its loop wakes (after a resume its timers fire, so
// it wakes), and logind's PrepareForSleep(false) says the same where logind runs.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/notify/Database.h"

namespace device {

// The three clocks, read together.
struct HostClocks {
  std::int64_t boottime_us = 0;
  std::int64_t monotonic_us = 0;
  std::int64_t realtime_ms = 0;  // ms since the Unix epoch
};
HostClocks read_host_clocks();

// The wake alarm as the resume sees it: the instant it was last armed for (the one that expired,
// when one did since) and whether it expired.
struct AlarmSeen {
  std::optional<std::int64_t> at_ms;
  bool expired = false;
};

// Ours: the alarm had expired and the resume came within [alarm - 1 s, alarm + 30 s]. The RTC
// counts whole seconds, so a wake may read a little early; a slow resume arrives late.
bool woken_by_alarm(std::int64_t resume_ms, const AlarmSeen& alarm);

class ResumeWatch {
 public:
  // A growth below this is the jitter of two clock reads, not a sleep.
  static constexpr std::int64_t kMinSleepUs = 200'000;
  // logind's resume signal within this of a resume already seen through the clocks is that one.
  static constexpr std::int64_t kSameResumeUs = 60'000'000;

  explicit ResumeWatch(std::function<HostClocks()> clocks = read_host_clocks);

  struct Resume {
    platform::notify::HostResume record;
    std::int64_t slept_us = 0;  // 0 when logind said so and the clocks did not show it
  };
  // Whenever the loop wakes: a resume when the host slept since the last look.
  std::optional<Resume> check(const AlarmSeen& alarm);
  // logind's PrepareForSleep(false): the resume the clocks show, or one they were too coarse to
  // show; none when it is the resume check() already gave.
  std::optional<Resume> resumed(const AlarmSeen& alarm);

 private:
  Resume make(const HostClocks& now, std::int64_t slept_us, const AlarmSeen& alarm);

  std::function<HostClocks()> m_clocks;
  std::int64_t m_slept_us = 0;                   // boottime - monotonic when last looked
  std::optional<std::int64_t> m_last_resume_us;  // monotonic, of the last resume given
};

}  // namespace device
