// The wake-capable clock's probe and the alarm timer held by this process.
#include "platform/host/WakeAlarm.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/host/ErrnoCode.h"
#include "platform/host/Programs.h"
#include "winerror.h"

namespace platform::host {
namespace {

// Asks the kernel about CLOCK_REALTIME_ALARM, wraps one timerfd on that clock, and works out the
// helper program's path. A timer comes from create(), is set by arm(), and is read when its
// descriptor turns readable. m_at keeps the armed instant between these calls, so read() can
// report which instant expired, or arm the same one again after a clock change. Failures copy
// errno first, since building the message may change it.
std::string errno_name(int error) { return std::generic_category().message(error); }

// Splits milliseconds into seconds and nanoseconds: 1500 gives 1 s and 500,000,000 ns.
timespec to_timespec(std::int64_t ms) {
  timespec at{};
  at.tv_sec = static_cast<time_t>(ms / 1000);
  at.tv_nsec = static_cast<long>(ms % 1000) * 1'000'000L;
  return at;
}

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
  UniqueFd fd(::timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!fd) {
    const int error = errno;
    if (failed != nullptr) *failed = error;
    fail(error_from_errno(error),
         "cannot create a CLOCK_REALTIME_ALARM timer: " + errno_name(error) +
             (error == EPERM ? " (it needs CAP_WAKE_ALARM)" : ""));
    return std::nullopt;
  }
  return AlarmTimer(std::move(fd));
}

bool AlarmTimer::arm(std::int64_t realtime_ms) {
  itimerspec setting{};
  setting.it_value = to_timespec(realtime_ms);
  // An instant at the epoch itself would read as "disarm"; it is long past, so it fires at once.
  if (realtime_ms <= 0) setting.it_value.tv_nsec = 1;
  // TFD_TIMER_CANCEL_ON_SET makes a read fail with ECANCELED after the host clock jumps, which
  // read() relies on. m_at changes only on success.
  if (::timerfd_settime(m_fd.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &setting,
                        nullptr) != 0) {
    const int error = errno;
    m_errno = error;
    fail_from_errno(error, "cannot arm the wake alarm");
    return false;
  }
  m_at = realtime_ms;
  return true;
}

bool AlarmTimer::cancel() {
  // An all-zero it_value disarms a timerfd.
  const itimerspec off{};
  if (::timerfd_settime(m_fd.get(), 0, &off, nullptr) != 0) {
    const int error = errno;
    m_errno = error;
    fail_from_errno(error, "cannot cancel the wake alarm");
    return false;
  }
  m_at.reset();
  return true;
}

AlarmTimer::Seen AlarmTimer::read(std::int64_t& at) {
  std::uint64_t expirations = 0;
  if (::read(m_fd.get(), &expirations, sizeof expirations) ==
      static_cast<ssize_t>(sizeof expirations)) {
    if (!m_at) return Seen::nothing;  // cancelled after it expired, before this read
    at = *m_at;
    m_at.reset();
    return Seen::expired;
  }
  // EAGAIN (nothing due yet) ends here too, as does a clock change with no instant armed.
  if (errno != ECANCELED || !m_at) return Seen::nothing;
  // The host clock was set: the instant stays the same wall time, now at another distance.
  const std::int64_t instant = *m_at;
  if (!arm(instant)) return Seen::nothing;
  return Seen::clock_set;
}

// For a program at /opt/x/bin/app this gives /opt/x/bin/morrowset-wake if that exists, else
// /opt/x/libexec/morrowset/morrowset-wake, unchecked. With the own path unknown it is the bare
// name.
std::filesystem::path wake_helper_path() {
  constexpr const char* kName = "morrowset-wake";
  const std::optional<std::string> own = own_executable();
  if (!own) return kName;
  const std::filesystem::path folder = std::filesystem::path(*own).parent_path();
  std::error_code ec;
  if (std::filesystem::exists(folder / kName, ec)) return folder / kName;
  return folder.parent_path() / "libexec" / "morrowset" / kName;
}

}  // namespace platform::host
