// The host's wake alarm: a CLOCK_REALTIME_ALARM timer, which the kernel keeps through a suspend
// and which wakes the machine at its instant. It needs CAP_WAKE_ALARM: a process that has it
// holds the timer itself; one that has not asks the helper program (morrowset-wake, given the
// capability by the package) to hold it, over a socket pair (WakeProtocol.h).
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/UniqueFd.h"

namespace platform::host {

// Whether the host has a clock that can wake it: clock_getres(CLOCK_REALTIME_ALARM) succeeds
// (it fails without a wake-capable RTC). False with the last error ERROR_NOT_SUPPORTED and a
// detail naming the clock and the reason.
bool wake_clock_present();

// One CLOCK_REALTIME_ALARM timerfd, armed at absolute host instants (ms since the Unix epoch)
// with TFD_TIMER_CANCEL_ON_SET, so a change of the host clock is seen (and re-armed) at once.
class AlarmTimer {
 public:
  // Null with the last error set: ERROR_ACCESS_DENIED without CAP_WAKE_ALARM (EPERM), the
  // detail naming the clock and the errno, which is also left in `error` when given.
  static std::optional<AlarmTimer> create(int* error = nullptr);

  int fd() const { return m_fd.get(); }  // readable at the instant or at a clock change
  // False with the last error set (the previous setting then stays) and the errno in
  // failed_errno().
  bool arm(std::int64_t realtime_ms);
  bool cancel();
  int failed_errno() const { return m_errno; }
  std::optional<std::int64_t> armed_at() const { return m_at; }

  // What made fd() readable, after which the timer is armed again only for a clock change.
  enum class Seen { nothing, expired, clock_set };
  // On `expired` the instant it was armed for is in `at` and the timer is no longer armed; on
  // `clock_set` it is armed again at the same instant.
  Seen read(std::int64_t& at);

 private:
  explicit AlarmTimer(UniqueFd fd) : m_fd(std::move(fd)) {}
  UniqueFd m_fd;
  std::optional<std::int64_t> m_at;
  int m_errno = 0;
};

// The wake alarm a long-lived process arms: its own AlarmTimer when it may, else the helper's.
class WakeAlarm {
 public:
  // Tries an AlarmTimer of its own, then starts `helper` with one end of a socket pair as its
  // descriptor 3 and waits (a bounded time) for its "ready". Null with the last error set when
  // neither holds one; the detail says why in words for a person (no CAP_WAKE_ALARM, and why
  // the helper could not help). Whether the host has a clock that can wake it is
  // wake_clock_present()'s to say: without one the alarm still fires, as a plain timer.
  static std::unique_ptr<WakeAlarm> open(const std::filesystem::path& helper);
  // Closes the helper's socket, which ends it, and waits for it (killed if it lingers).
  ~WakeAlarm();
  WakeAlarm(const WakeAlarm&) = delete;
  WakeAlarm& operator=(const WakeAlarm&) = delete;

  // "direct" (this process holds the timer) or "helper".
  const char* via() const { return m_timer ? "direct" : "helper"; }
  pid_t helper_pid() const { return m_helper_pid; }

  int fd() const;  // to poll for input
  // Arms at an absolute host instant (ms), replacing the instant before; cancel disarms. With
  // the helper each is a request answered within a bounded time. False with the last error set;
  // a helper that has gone (or answers wrongly) is ended and every later call fails.
  bool arm(std::int64_t realtime_ms);
  bool cancel();
  std::optional<std::int64_t> armed_at() const { return m_at; }

  // Handles what fd() has without blocking. Returns the instant of an alarm that expired (it
  // is then no longer armed), if one did. A helper that has gone sets `lost()`.
  std::optional<std::int64_t> process();
  bool lost() const { return m_lost; }

 private:
  WakeAlarm() = default;
  bool request(const std::string& message, const std::string& answer);
  std::optional<std::string> receive(int timeout_ms);
  void end_helper();

  std::optional<AlarmTimer> m_timer;
  UniqueFd m_socket;  // to the helper
  UniqueFd m_pidfd;
  pid_t m_helper_pid = -1;
  std::optional<std::int64_t> m_at;
  std::optional<std::int64_t> m_fired;  // an expiry that arrived while waiting for an answer
  bool m_lost = false;
};

// Where the helper program is: beside the running executable (a build), else in
// ../libexec/morrowset/ from it (an installation).
std::filesystem::path wake_helper_path();

}  // namespace platform::host
