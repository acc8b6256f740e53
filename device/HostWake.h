// The service's side of host power: with the setting on, a wake alarm a little ahead of the
// earliest pending notification, so that a suspended host is up for it; and the host's resumes
// (logind's PrepareForSleep(false), and the clocks whether or not logind runs), each recorded
// ("resume") with whether our alarm woke it. Off (the default), it holds nothing and records
// nothing: the emulated power is all there is.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/ResumeWatch.h"
#include "platform/host/WakeAlarm.h"
#include "platform/notify/Database.h"
#include "platform/system/Logind.h"

namespace device {

// How far ahead of a notification's instant the host is woken. A resume (firmware, devices, the
// thaw of user space) takes from under a second to several seconds, and the service's own timer
// must then still go off its lead ahead of the instant, which it does only once the host runs:
// 15 s covers all but the slowest resumes, so the run starts on its millisecond as it does on a
// host that never slept. The service's timer stays the one that fires.
inline constexpr std::int64_t kWakeAheadMs = 15'000;

// How long past its instant our alarm's expiry may still arrive after a resume. The RTC counts
// whole seconds, so the machine may wake up to a second before the timer's own instant; and
// once it runs, the timer (and the helper that reads it) fire after the thaw of user space:
// up to 0.9 s late on a guest under emulation, and a slow thaw may run the service before the
// helper has read its timer. A resume near our alarm is judged once the expiry was read, or
// this long past the instant (or past the resume's sighting, when later) without one.
inline constexpr std::int64_t kExpiryGraceMs = 2'000;

// The instant to arm for a notification due at `due_ms` (host CLOCK_REALTIME ms): kWakeAheadMs
// ahead while that is still to come, else the instant itself while that is, so that a host put
// to sleep after the early alarm went off is woken again, late rather than never; else none
// (none too for an instant past the year 9999, which no alarm takes).
std::optional<std::int64_t> wake_instant(std::int64_t due_ms, std::int64_t now_ms);

class HostWake {
 public:
  // Probes for a wake-capable clock, then opens the alarm with the installed helper.
  static std::unique_ptr<platform::host::WakeAlarm> open_host_alarm();
  // What HostWake opens and reads; tests give their own.
  struct Seams {
    std::function<std::unique_ptr<platform::host::WakeAlarm>()> open_alarm = open_host_alarm;
    std::function<std::unique_ptr<platform::system::SleepWatch>()> open_watch =
        platform::system::SleepWatch::open;
    std::function<HostClocks()> clocks = read_host_clocks;
  };

  explicit HostWake(platform::notify::Database& db);
  HostWake(platform::notify::Database& db, Seams seams);

  // The setting as read now. Turned on, the alarm is opened (a failure is said once, in the log
  // as "wake-alarm" "unavailable" and in the device state's wake note, and the service goes on
  // without) and logind is listened to (or the log says, as "resume-watch", that resumes are
  // seen by the clocks alone); turned off, both are closed.
  void follow_setting(bool on);
  bool on() const { return m_on; }

  // The descriptors to wait for now, with poll's events, and how long at most (-1: no limit).
  struct Watch {
    int fd;
    short events;
  };
  std::vector<Watch> watches() const;
  int timeout_ms() const;
  // Whenever the service's loop wakes, with the descriptors found ready: the alarm and logind
  // handled, then the clocks looked at. True when the host resumed: what is due then fires.
  bool on_wake(const std::vector<int>& ready);

  // After each plan: the earliest pending notification's host instant in clock ticks, or none.
  void plan(std::optional<std::int64_t> due_ticks);
  // The alarm's descriptor to wait for (-1 for none); on_alarm() when it is readable.
  int alarm_fd() const;
  void on_alarm();
  std::optional<std::int64_t> armed_at() const;

  // The clocks' look and logind's word, each as on_wake() takes them: records and logs the
  // resume, if there was one. True when there was.
  bool check_resume();
  bool logind_resumed();

 private:
  void open_alarm();
  void open_watch();
  void resumes_by_clocks(const std::string& why);
  void close_alarm(bool log_cancel);
  void unavailable(const std::string& why);
  void arm(std::optional<std::int64_t> at_ms);
  bool record(std::optional<ResumeWatch::Resume> resume);
  bool await_expiry(std::int64_t resume_ms);
  AlarmSeen seen() const;

  platform::notify::Database& m_db;
  Seams m_seams;
  ResumeWatch m_resumes;
  std::unique_ptr<platform::host::WakeAlarm> m_alarm;
  std::unique_ptr<platform::system::SleepWatch> m_sleep;
  bool m_on = false;
  bool m_said_unavailable = false;        // said once per turning on
  std::optional<std::int64_t> m_due_ms;   // the planned notification's instant
  std::optional<std::int64_t> m_expired;  // the instant of an alarm that expired since a resume
};

}  // namespace device
