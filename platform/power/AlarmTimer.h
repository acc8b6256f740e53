// The host's wake alarm timer: a CLOCK_REALTIME_ALARM timer, which the kernel keeps through a
// suspend and which wakes the machine at its instant. Creating one needs CAP_WAKE_ALARM.
#pragma once
#include <optional>

#include "platform/core/Clocks.h"
#include "platform/host/UniqueFd.h"

namespace platform::power {

// Whether the host has a clock that can wake it: clock_getres(CLOCK_REALTIME_ALARM) succeeds
// (it fails without a wake-capable RTC). False with the last error ERROR_NOT_SUPPORTED and a
// detail naming the clock and the reason.
bool wake_clock_present();

// One CLOCK_REALTIME_ALARM timerfd, armed at absolute host instants (the kernel's wall clock)
// with TFD_TIMER_CANCEL_ON_SET, so a change of the host clock is seen (and re-armed) at once.
class AlarmTimer {
 public:
  // Null with the last error set: ERROR_ACCESS_DENIED without CAP_WAKE_ALARM (EPERM), the
  // detail naming the clock and the errno, which is also left in `error` when given.
  static std::optional<AlarmTimer> create(int* error = nullptr);

  int fd() const { return m_fd.get(); }  // readable at the instant or at a clock change
  // False with the last error set (the previous setting then stays) and the errno in
  // failed_errno().
  bool arm(core::HostTime at);
  bool cancel();
  int failed_errno() const { return m_errno; }
  std::optional<core::HostTime> armed_at() const { return m_at; }

  // What made fd() readable, after which the timer is armed again only for a clock change.
  enum class Seen { Nothing, Expired, ClockSet };
  // On Expired the instant it was armed for is in `at` and the timer is no longer armed; on
  // ClockSet it is armed again at the same instant.
  Seen read(core::HostTime& at);

 private:
  explicit AlarmTimer(host::UniqueFd fd) : m_fd(std::move(fd)) {}
  host::UniqueFd m_fd;
  std::optional<core::HostTime> m_at;
  int m_errno = 0;
};

}  // namespace platform::power
