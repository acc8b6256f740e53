// The service's side of host power: with the setting on, a wake alarm a little ahead of the
// earliest pending notification, so that a suspended host is up for it; and the host's resumes
// (logind's PrepareForSleep(false), and the clocks whether or not logind runs), each recorded
// ("resume") with whether our alarm woke it. Off (the default), it holds nothing and records
// nothing: the emulated power is all there is.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/notify/Database.h"
#include "platform/power/ResumeWatch.h"
#include "platform/power/SleepWatch.h"
#include "platform/power/WakeAlarm.h"
#include "platform/power/WokenByUs.h"

namespace platform::power {

// How far ahead of a notification's instant the host is woken. A resume (firmware, devices, the
// thaw of user space) takes from under a second to several seconds, and the service's own timer
// must then still go off its lead ahead of the instant, which it does only once the host runs:
// 15 s covers all but the slowest resumes, so the run starts on its millisecond as it does on a
// host that never slept. The service's timer stays the one that fires.
inline constexpr std::chrono::milliseconds kWakeAhead{15'000};

// How long past its instant our alarm's expiry may still arrive after a resume. The RTC counts
// whole seconds, so the machine may wake up to a second before the timer's own instant; and
// once it runs, the timer (and the helper that reads it) fire after the thaw of user space:
// up to 0.9 s late on a guest under emulation, and a slow thaw may run the service before the
// helper has read its timer. A resume near our alarm is judged once the expiry was read, or
// this long past the instant (or past the resume's sighting, when later) without one.
inline constexpr std::chrono::milliseconds kExpiryGrace{2'000};

// The instant to arm for a notification due at `due`: kWakeAhead ahead while that is still to
// come, else the instant itself while that is, so that a host put to sleep after the early alarm
// went off is woken again, late rather than never; else none (none too for an instant past the
// year 9999, which no alarm takes).
std::optional<core::HostTime> wake_instant(core::HostTime due, core::HostTime now);

class HostWake {
 public:
  // Probes for a wake-capable clock, then opens the alarm with the installed helper.
  static std::unique_ptr<WakeAlarm> open_host_alarm();
  // What HostWake opens and reads; tests give their own.
  struct Seams {
    std::function<std::unique_ptr<WakeAlarm>()> open_alarm = open_host_alarm;
    std::function<std::unique_ptr<SleepWatch>()> open_watch = SleepWatch::open;
    std::function<core::HostClocks()> clocks = core::read_host_clocks;
  };

  // How a failure it survives is said: `what` failed, with the last error (the service's error
  // line).
  using Report = std::function<void(std::string_view what)>;
  HostWake(notify::Database& db, Report report);
  HostWake(notify::Database& db, Report report, Seams seams);

  // The setting as read now. Turned on, the alarm is opened (a failure is said once, in the log
  // as "wake-alarm" "unavailable" and in the device state's wake note, and the service goes on
  // without) and logind is listened to (or the log says, as "resume-watch", that resumes are
  // seen by the clocks alone); turned off, both are closed.
  void follow_setting(bool on);
  bool on() const { return m_on; }

  // The descriptors to wait for now, with poll's events, and how long at most (none: no limit).
  struct Watch {
    int fd;
    short events;
  };
  std::vector<Watch> watches() const;
  std::optional<std::chrono::milliseconds> timeout() const;
  // Each time the service's poll returns, with the descriptors found ready: the alarm and logind
  // handled, then the clocks looked at. True when the host resumed: what is due then fires.
  bool on_poll(const std::vector<int>& ready);

  // After each plan: the earliest pending notification's host instant, or none.
  void plan(std::optional<core::HostTime> due);
  // The alarm's descriptor to wait for (-1 for none); on_alarm() when it is readable.
  int alarm_fd() const;
  void on_alarm();
  std::optional<core::HostTime> armed_at() const;

  // The clocks' look and logind's word, each as on_poll() takes them: records and logs the
  // resume, if there was one. True when there was.
  bool check_resume();
  bool logind_resumed();

 private:
  void open_alarm();
  void open_watch();
  void resumes_by_clocks(const std::string& why);
  void close_alarm(bool log_cancel);
  void unavailable(const std::string& why);
  void arm(std::optional<core::HostTime> at);
  bool record(std::optional<ResumeWatch::Resume> resume);
  bool await_expiry(core::HostTime resume);
  AlarmSeen seen() const;

  void log(std::string_view kind, const std::string& fields);

  notify::Database& m_db;
  Report m_report;
  Seams m_seams;
  ResumeWatch m_resumes;
  std::unique_ptr<WakeAlarm> m_alarm;
  std::unique_ptr<SleepWatch> m_sleep;
  bool m_on = false;
  bool m_said_unavailable = false;          // said once per turning on
  std::optional<core::HostTime> m_due;      // the planned notification's instant, to the ms
  std::optional<core::HostTime> m_expired;  // the instant of an alarm that expired since a resume
};

}  // namespace platform::power
