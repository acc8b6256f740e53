// The resume seen in the clocks, and the window rule for "woken by our alarm".
#include "device/ResumeWatch.h"

#include <chrono>

#include "platform/core/Clocks.h"

namespace device {

HostClocks read_host_clocks() {
  namespace clk = platform::core;
  using std::chrono::duration_cast, std::chrono::microseconds;
  const clk::HostClocks now = clk::read_host_clocks();
  HostClocks clocks;
  clocks.boottime_us = duration_cast<microseconds>(now.boottime.time_since_epoch()).count();
  clocks.monotonic_us = duration_cast<microseconds>(now.monotonic.time_since_epoch()).count();
  clocks.realtime_ms = clk::unix_ms(now.realtime);
  return clocks;
}

// Both ends count: for an alarm at 100000 ms, resumes from 99000 through 130000 are ours. An
// expired alarm without an instant never matches.
bool woken_by_alarm(std::int64_t resume_ms, const AlarmSeen& alarm) {
  constexpr std::int64_t kEarlyMs = 1000;
  constexpr std::int64_t kLateMs = 30'000;
  return alarm.expired && alarm.at_ms && resume_ms >= *alarm.at_ms - kEarlyMs &&
         resume_ms <= *alarm.at_ms + kLateMs;
}

// Takes the present difference as the baseline, so sleeps from before the watch existed are not
// reported.
ResumeWatch::ResumeWatch(std::function<HostClocks()> clocks) : m_clocks(std::move(clocks)) {
  const HostClocks now = m_clocks();
  m_slept_us = now.boottime_us - now.monotonic_us;
}

ResumeWatch::Resume ResumeWatch::make(const HostClocks& now, std::int64_t slept_us,
                                      const AlarmSeen& alarm) {
  Resume resume;
  resume.slept_us = slept_us;
  resume.record.wall_ms = now.realtime_ms;
  resume.record.monotonic_us = now.monotonic_us;
  resume.record.alarm_ms = alarm.at_ms;
  resume.record.woken_by_us = woken_by_alarm(now.realtime_ms, alarm);
  // Set for resumes from either source, so resumed() can tell a signal that repeats one.
  m_last_resume_us = now.monotonic_us;
  return resume;
}

std::optional<ResumeWatch::Resume> ResumeWatch::check(const AlarmSeen& alarm) {
  const HostClocks now = m_clocks();
  const std::int64_t slept = now.boottime_us - now.monotonic_us;
  const std::int64_t grown = slept - m_slept_us;
  // The baseline stays put here, so small growths add up: two of 150000 us pass the limit at the
  // second look.
  if (grown < kMinSleepUs) return std::nullopt;
  m_slept_us = slept;
  return make(now, grown, alarm);
}

std::optional<ResumeWatch::Resume> ResumeWatch::resumed(const AlarmSeen& alarm) {
  if (std::optional<Resume> seen = check(alarm)) return seen;
  const HostClocks now = m_clocks();
  // A signal 5 s of monotonic time after the last resume given is dropped; one at exactly 60 s
  // counts as new.
  if (m_last_resume_us && now.monotonic_us - *m_last_resume_us < kSameResumeUs) return std::nullopt;
  // Takes in growth too small for check(), which would otherwise count toward the next sleep.
  m_slept_us = now.boottime_us - now.monotonic_us;
  return make(now, 0, alarm);
}

}  // namespace device
