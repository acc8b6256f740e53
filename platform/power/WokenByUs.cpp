// The rule that tells an unattended wake of ours from a machine a person woke or kept awake.
#include "platform/power/WokenByUs.h"

namespace platform::power {

bool woken_by_alarm(core::HostTime resume, const AlarmSeen& alarm) {
  return alarm.expired && alarm.at && resume >= *alarm.at - kWokenEarly &&
         resume <= *alarm.at + kWokenLate;
}

WokenVerdict judge_woken_by_us(const std::optional<notify::HostResume>& resume,
                               const core::HostClocks& now, const std::optional<IdleHint>& idle,
                               bool check_recent) {
  if (!resume) return {false, "no-resume"};
  if (!resume->woken_by_us) return {false, "not-our-alarm"};
  const std::chrono::nanoseconds awake = now.monotonic - resume->monotonic;
  if (awake < std::chrono::nanoseconds::zero()) return {false, "resume-of-another-boot"};
  // In ticks, which hold any span between two wall clock instants.
  const core::Ticks drift =
      (now.realtime - resume->realtime) - std::chrono::floor<core::Ticks>(awake);
  if (drift > kSleptAgain || drift < -kSleptAgain) return {false, "slept-since"};
  if (check_recent && awake > kRecentResume) return {false, "resume-too-old"};
  if (!idle) return {false, "idle-unknown"};
  // The hint changes on input: idle since before the resume means no one has touched it since.
  if (!idle->idle || idle->since > resume->monotonic) return {false, "user-input"};
  return {true, "woken-by-us"};
}

}  // namespace platform::power
