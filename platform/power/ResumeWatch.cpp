// The resume seen in the clocks.
#include "platform/power/ResumeWatch.h"

namespace platform::power {
namespace {

// Boot time and monotonic time count from the same instant: their difference is the time slept.
std::chrono::nanoseconds slept_by(const core::HostClocks& clocks) {
  return clocks.boottime.time_since_epoch() - clocks.monotonic.time_since_epoch();
}

}  // namespace

ResumeWatch::ResumeWatch(std::function<core::HostClocks()> clocks)
    : m_clocks(std::move(clocks)), m_slept(slept_by(m_clocks())) {}

ResumeWatch::Resume ResumeWatch::make(const core::HostClocks& now, std::chrono::nanoseconds slept,
                                      const AlarmSeen& alarm) {
  Resume resume;
  resume.slept = slept;
  // The record holds what the device state keeps: the wall clock to the ms, the monotonic one
  // to the us, so that the resume judged now is the one a run reads back.
  resume.record.realtime = std::chrono::floor<std::chrono::milliseconds>(now.realtime);
  resume.record.monotonic = std::chrono::floor<std::chrono::microseconds>(now.monotonic);
  resume.record.alarm = alarm.at;
  resume.record.woken_by_us = woken_by_alarm(resume.record.realtime, alarm);
  m_last_resume = now.monotonic;
  return resume;
}

std::optional<ResumeWatch::Resume> ResumeWatch::check(const AlarmSeen& alarm) {
  const core::HostClocks now = m_clocks();
  const std::chrono::nanoseconds slept = slept_by(now);
  const std::chrono::nanoseconds grown = slept - m_slept;
  if (grown < kMinSleep) return std::nullopt;
  m_slept = slept;
  return make(now, grown, alarm);
}

std::optional<ResumeWatch::Resume> ResumeWatch::resumed(const AlarmSeen& alarm) {
  if (std::optional<Resume> seen = check(alarm)) return seen;
  const core::HostClocks now = m_clocks();
  if (m_last_resume && now.monotonic - *m_last_resume < kSameResume) return std::nullopt;
  m_slept = slept_by(now);
  return make(now, std::chrono::nanoseconds::zero(), alarm);
}

}  // namespace platform::power
