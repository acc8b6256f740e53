// The host's wake alarm as a long-lived process holds it. The timer (AlarmTimer.h) needs
// CAP_WAKE_ALARM: a process that has it holds the timer itself; one that has not asks the helper
// program (morrowset-wake, given the capability by the package) to hold it, over a socket pair
// (WakeProtocol.h).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/host/UniqueFd.h"
#include "platform/power/AlarmTimer.h"

namespace platform::power {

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
  // Arms at an absolute host instant, taken to the whole ms below it (the unit the helper's
  // protocol carries), replacing the instant before; cancel disarms. With the helper each is a
  // request answered within a bounded time. False with the last error set (ERROR_INVALID_PARAMETER
  // for an instant outside the protocol's range); a helper that has gone (or answers wrongly) is
  // ended and every later call fails.
  bool arm(core::HostTime at);
  bool cancel();
  std::optional<core::HostTime> armed_at() const { return m_at; }

  // Handles what fd() has without blocking. Returns the instant of an alarm that expired (it
  // is then no longer armed), if one did. A helper that has gone sets `lost()`.
  std::optional<core::HostTime> process();
  bool lost() const { return m_lost; }

 private:
  WakeAlarm() = default;
  bool request(const std::string& message, const std::string& answer);
  std::optional<std::string> receive(std::chrono::milliseconds within);
  void end_helper();

  std::optional<AlarmTimer> m_timer;
  host::UniqueFd m_socket;  // to the helper
  host::UniqueFd m_pidfd;
  pid_t m_helper_pid = -1;
  std::optional<core::HostTime> m_at;
  std::optional<core::HostTime> m_fired;  // an expiry that arrived while waiting for an answer
  bool m_lost = false;
};

// Where the helper program is: beside the running executable (a build), else in
// ../libexec/morrowset/ from it (an installation).
std::filesystem::path wake_helper_path();

}  // namespace platform::power
