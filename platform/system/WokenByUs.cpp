// The rule that tells an unattended wake of ours from a machine a person woke or kept awake.
#include "platform/system/WokenByUs.h"

#include <ctime>

namespace platform::system {

HostClocks HostClocks::now() {
  timespec wall{};
  timespec monotonic{};
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  return {static_cast<std::int64_t>(wall.tv_sec) * 1000 + wall.tv_nsec / 1'000'000,
          static_cast<std::int64_t>(monotonic.tv_sec) * 1'000'000 + monotonic.tv_nsec / 1000};
}

WokenVerdict judge_woken_by_us(const std::optional<notify::HostResume>& resume,
                               const HostClocks& now, const std::optional<IdleHint>& idle,
                               bool check_recent) {
  if (!resume) return {false, "no-resume"};
  if (!resume->woken_by_us) return {false, "not-our-alarm"};
  const std::int64_t awake_us = now.monotonic_us - resume->monotonic_us;
  if (awake_us < 0) return {false, "resume-of-another-boot"};
  const std::int64_t drift_ms = (now.wall_ms - resume->wall_ms) - awake_us / 1000;
  if (drift_ms > kSleptAgainMs || drift_ms < -kSleptAgainMs) return {false, "slept-since"};
  if (check_recent && awake_us > kRecentResumeUs) return {false, "resume-too-old"};
  if (!idle) return {false, "idle-unknown"};
  // The hint changes on input: idle since before the resume means no one has touched it since.
  if (!idle->idle || static_cast<std::int64_t>(idle->since_monotonic_us) > resume->monotonic_us) {
    return {false, "user-input"};
  }
  return {true, "woken-by-us"};
}

}  // namespace platform::system
