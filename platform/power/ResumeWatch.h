// Noticing that the host resumed from suspend, and whether our wake alarm woke it. CLOCK_BOOTTIME
// counts the time suspended and CLOCK_MONOTONIC does not, so their difference grows by exactly
// each sleep: the service reads it each time its poll returns (after a resume its timers fire, so
// it returns), and logind's PrepareForSleep(false) says the same where logind runs.
#pragma once
#include <chrono>
#include <functional>
#include <optional>

#include "platform/core/Clocks.h"
#include "platform/notify/HostResume.h"
#include "platform/power/WokenByUs.h"

namespace platform::power {

class ResumeWatch {
 public:
  // A growth below this is the jitter of two clock reads, not a sleep.
  static constexpr std::chrono::milliseconds kMinSleep{200};
  // logind's resume signal within this of a resume already seen through the clocks is that one.
  static constexpr std::chrono::seconds kSameResume{60};

  explicit ResumeWatch(std::function<core::HostClocks()> clocks = core::read_host_clocks);

  struct Resume {
    notify::HostResume record;         // woken_by_us by woken_by_alarm (WokenByUs.h)
    std::chrono::nanoseconds slept{};  // zero when logind said so and the clocks did not show it
  };
  // Each time the poll returns: a resume when the host slept since the last look.
  std::optional<Resume> check(const AlarmSeen& alarm);
  // logind's PrepareForSleep(false): the resume the clocks show, or one they were too coarse to
  // show; none when it is the resume check() already gave.
  std::optional<Resume> resumed(const AlarmSeen& alarm);

 private:
  Resume make(const core::HostClocks& now, std::chrono::nanoseconds slept, const AlarmSeen& alarm);

  std::function<core::HostClocks()> m_clocks;
  std::chrono::nanoseconds m_slept{};                // boottime - monotonic when last looked
  std::optional<core::MonotonicTime> m_last_resume;  // of the last resume given
};

}  // namespace platform::power
