// The wake alarm kept at the earliest pending notification, and the resumes recorded.
#include "device/HostWake.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "device/Records.h"
#include "device/Report.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/host/WakeProtocol.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device {
namespace {

namespace clk = platform::core;
namespace notify = platform::notify;
using notify::JsonLine;

std::int64_t ticks_to_unix_ms(std::int64_t ticks) {
  return clk::unix_ms(clk::HostTime{clk::Ticks{ticks}});
}

std::int64_t now_ms() { return clk::unix_ms(clk::HostClock::now()); }

}  // namespace

std::optional<std::int64_t> wake_instant(std::int64_t due_ms, std::int64_t now_ms) {
  // Past the last instant an alarm takes, the plan is left to the replans in between.
  if (due_ms - kWakeAheadMs > platform::host::wake_protocol::kMaxInstantMs) return std::nullopt;
  if (due_ms - kWakeAheadMs > now_ms) return due_ms - kWakeAheadMs;
  if (due_ms > now_ms) return due_ms;
  return std::nullopt;
}

std::unique_ptr<platform::host::WakeAlarm> HostWake::open_host_alarm() {
  if (!platform::host::wake_clock_present()) return nullptr;
  return platform::host::WakeAlarm::open(platform::host::wake_helper_path());
}

HostWake::HostWake(notify::Database& db) : HostWake(db, Seams{}) {}

HostWake::HostWake(notify::Database& db, Seams seams)
    : m_db(db), m_seams(std::move(seams)), m_resumes(m_seams.clocks) {}

void HostWake::follow_setting(bool on) {
  if (on == m_on) return;
  m_on = on;
  m_said_unavailable = false;
  m_expired.reset();
  if (on) {
    open_alarm();
    open_watch();
  } else {
    m_sleep.reset();
    close_alarm(true);
    if (!m_db.set_wake_note("")) (void)report_last_error("cannot clear the wake note");
  }
}

void HostWake::open_watch() {
  m_sleep = m_seams.open_watch();
  if (!m_sleep) {
    resumes_by_clocks(platform::last_error_detail());
    return;
  }
  log_record(m_db, notify::event_kind::kResumeWatch, JsonLine().host_text("via", "logind").str());
  // What arrived with the answers to its set-up is handled now, not at the next wake.
  if (m_sleep->process() > 0) (void)logind_resumed();
}

void HostWake::resumes_by_clocks(const std::string& why) {
  m_sleep.reset();
  log_record(m_db, notify::event_kind::kResumeWatch,
             JsonLine().host_text("via", "clocks").host_text("detail", why).str());
}

std::vector<HostWake::Watch> HostWake::watches() const {
  std::vector<Watch> watches;
  if (m_alarm && m_alarm->fd() >= 0) watches.push_back({m_alarm->fd(), POLLIN});
  if (m_sleep) watches.push_back({m_sleep->fd(), m_sleep->events()});
  return watches;
}

int HostWake::timeout_ms() const { return m_sleep ? m_sleep->timeout_ms() : -1; }

bool HostWake::on_wake(const std::vector<int>& ready) {
  if (m_alarm && std::find(ready.begin(), ready.end(), m_alarm->fd()) != ready.end()) on_alarm();
  bool resumed = false;
  // sd-bus is asked on every wake: it may have read a message along with another, and its own
  // timeouts end a wait without the descriptor being ready.
  if (m_sleep) {
    const int resumes = m_sleep->process();
    if (resumes < 0) {
      resumes_by_clocks(platform::last_error_detail());
    } else if (resumes > 0) {
      resumed = logind_resumed();
    }
  }
  return check_resume() || resumed;
}

void HostWake::open_alarm() {
  m_alarm = m_seams.open_alarm();
  if (!m_alarm) {
    unavailable(platform::last_error_detail());
    return;
  }
  const std::string holder = std::string(m_alarm->via()) == "direct"
                                 ? "the service holds the wake alarm"
                                 : "morrowset-wake holds the wake alarm";
  if (!m_db.set_wake_note("the machine is woken for each run: " + holder))
    (void)report_last_error("cannot keep the wake note");
  if (m_due_ms) arm(wake_instant(*m_due_ms, now_ms()));
}

void HostWake::close_alarm(bool log_cancel) {
  if (!m_alarm) return;
  const bool was_armed = m_alarm->armed_at().has_value();
  m_alarm.reset();  // a helper ends with its socket
  if (log_cancel && was_armed)
    log_record(m_db, notify::event_kind::kWakeAlarm,
               JsonLine().host_text("event", "cancelled").str());
}

void HostWake::unavailable(const std::string& why) {
  if (m_said_unavailable) return;
  m_said_unavailable = true;
  log_record(m_db, notify::event_kind::kWakeAlarm,
             JsonLine().host_text("event", "unavailable").host_text("reason", why).str());
  if (!m_db.set_wake_note("the machine will not be woken: " + why +
                          "; a run due while it sleeps starts when it resumes, marked late"))
    (void)report_last_error("cannot keep the wake note");
}

void HostWake::plan(std::optional<std::int64_t> due_ticks) {
  m_due_ms.reset();
  if (due_ticks) m_due_ms = ticks_to_unix_ms(*due_ticks);
  if (!m_alarm) return;
  arm(m_due_ms ? wake_instant(*m_due_ms, now_ms()) : std::nullopt);
}

void HostWake::arm(std::optional<std::int64_t> at_ms) {
  if (!m_alarm || m_alarm->armed_at() == at_ms) return;
  const bool done = at_ms ? m_alarm->arm(*at_ms) : m_alarm->cancel();
  if (!done) {
    const std::string why = platform::last_error_detail();
    if (m_alarm->lost()) {
      close_alarm(false);
      unavailable(why);
    } else {
      (void)report_last_error("cannot set the wake alarm");
    }
    return;
  }
  JsonLine fields;
  if (at_ms) {
    fields.host_text("event", "armed").number("at_ms", *at_ms).host_text("via", m_alarm->via());
  } else {
    fields.host_text("event", "cancelled");
  }
  log_record(m_db, notify::event_kind::kWakeAlarm, fields.str());
}

int HostWake::alarm_fd() const { return m_alarm ? m_alarm->fd() : -1; }

std::optional<std::int64_t> HostWake::armed_at() const {
  return m_alarm ? m_alarm->armed_at() : std::nullopt;
}

void HostWake::on_alarm() {
  if (!m_alarm) return;
  if (const std::optional<std::int64_t> fired = m_alarm->process()) {
    m_expired = *fired;
    log_record(m_db, notify::event_kind::kWakeAlarm,
               JsonLine().host_text("event", "expired").number("at_ms", *fired).str());
  }
  if (m_alarm->lost()) {
    const std::string why = platform::last_error_detail();
    close_alarm(false);
    unavailable(why);
    return;
  }
  // The early alarm went off: the next one is at the instant itself (wake_instant).
  if (m_due_ms) arm(wake_instant(*m_due_ms, now_ms()));
}

AlarmSeen HostWake::seen() const {
  if (m_expired) return AlarmSeen{m_expired, true};
  return AlarmSeen{armed_at(), false};
}

bool HostWake::await_expiry(std::int64_t resume_ms) {
  if (!m_alarm || m_expired || !m_alarm->armed_at()) return false;
  const std::int64_t at = *m_alarm->armed_at();
  if (!woken_by_alarm(resume_ms, AlarmSeen{at, true})) return false;
  // The alarm's own clock decides when it expires, so the wait is read on it: until the grace
  // past the instant, or past now when the resume is seen later than that (a slow thaw runs the
  // service before the helper has read its timer). Bounded, so a clock set meanwhile or an
  // alarm that never comes cannot hold the service longer.
  const std::int64_t seen_at = now_ms();
  const std::int64_t until = std::max(at, seen_at) + kExpiryGraceMs;
  for (;;) {
    const std::int64_t now = now_ms();
    const std::int64_t left = std::min(until - now, seen_at + kExpiryGraceMs + 1000 - now);
    if (left <= 0 || !m_alarm) return false;
    pollfd input{m_alarm->fd(), POLLIN, 0};
    const int ready = ::poll(&input, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) on_alarm();
    if (m_expired) return true;
  }
}

bool HostWake::record(std::optional<ResumeWatch::Resume> resume) {
  if (!resume) return false;
  // A resume is seen as soon as the loop wakes, and that may be before the alarm's expiry was
  // read (it comes from the timer, or through the helper, after the thaw): judged then, a wake
  // by our alarm would pass for a person's.
  // An expiry read long before this resume (an alarm that went off while the machine was up)
  // says nothing of this wake: the alarm armed since is the one to wait for.
  if (!resume->record.woken_by_us && m_expired &&
      !woken_by_alarm(resume->record.wall_ms, AlarmSeen{m_expired, true}))
    m_expired.reset();
  if (!resume->record.woken_by_us && await_expiry(resume->record.wall_ms)) {
    const AlarmSeen alarm = seen();
    resume->record.alarm_ms = alarm.at_ms;
    resume->record.woken_by_us = woken_by_alarm(resume->record.wall_ms, alarm);
  }
  m_expired.reset();
  if (!m_db.record_host_resume(resume->record))
    (void)report_last_error("cannot record the host's resume");
  return true;
}

bool HostWake::check_resume() {
  if (!m_on) {
    // Off, resumes are not recorded, but the clocks are followed so turning on starts afresh.
    (void)m_resumes.check(AlarmSeen{});
    return false;
  }
  return record(m_resumes.check(seen()));
}

bool HostWake::logind_resumed() {
  if (!m_on) return false;
  return record(m_resumes.resumed(seen()));
}

}  // namespace device
