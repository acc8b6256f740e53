// The wake-capable clock's probe and the alarm timer held by this process.
#include "platform/power/AlarmTimer.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/host/ErrnoCode.h"
#include "winerror.h"

namespace platform::power {
namespace {

std::string errno_name(int error) { return std::generic_category().message(error); }

}  // namespace

bool wake_clock_present() {
  timespec resolution{};
  if (::clock_getres(CLOCK_REALTIME_ALARM, &resolution) == 0) return true;
  const int error = errno;
  fail(ERROR_NOT_SUPPORTED, "the host has no wake-capable clock (CLOCK_REALTIME_ALARM: " +
                                errno_name(error) + "; it needs an RTC that can raise an alarm)");
  return false;
}

std::optional<AlarmTimer> AlarmTimer::create(int* failed) {
  host::UniqueFd fd(::timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (failed != nullptr) *failed = error;
    fail(host::error_from_errno(error),
         "cannot create a CLOCK_REALTIME_ALARM timer: " + errno_name(error) +
             (error == EPERM ? " (it needs CAP_WAKE_ALARM)" : ""));
    return std::nullopt;
  }
  return AlarmTimer(std::move(fd));
}

bool AlarmTimer::arm(core::HostTime at) {
  itimerspec setting{};
  // An instant at or before the Unix epoch comes out as 1 ns, never as "disarm": it is long
  // past, so it fires at once.
  setting.it_value = core::to_timespec(at);
  if (::timerfd_settime(m_fd.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &setting,
                        nullptr) != 0) {
    const int error = errno;
    m_errno = error;
    host::fail_from_errno(error, "cannot arm the wake alarm");
    return false;
  }
  m_at = at;
  return true;
}

bool AlarmTimer::cancel() {
  const itimerspec off{};
  if (::timerfd_settime(m_fd.get(), 0, &off, nullptr) != 0) {
    const int error = errno;
    m_errno = error;
    host::fail_from_errno(error, "cannot cancel the wake alarm");
    return false;
  }
  m_at.reset();
  return true;
}

AlarmTimer::Seen AlarmTimer::read(core::HostTime& at) {
  std::uint64_t expirations = 0;
  if (::read(m_fd.get(), &expirations, sizeof expirations) ==
      static_cast<ssize_t>(sizeof expirations)) {
    if (!m_at) return Seen::Nothing;  // cancelled after it expired, before this read
    at = *m_at;
    m_at.reset();
    return Seen::Expired;
  }
  if (errno != ECANCELED || !m_at) return Seen::Nothing;
  // The host clock was set: the instant stays the same wall time, now at another distance.
  const core::HostTime instant = *m_at;
  if (!arm(instant)) return Seen::Nothing;
  return Seen::ClockSet;
}

}  // namespace platform::power
