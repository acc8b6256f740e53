// The wake alarm kept at the earliest pending notification, and the resumes recorded.
#include "platform/power/HostWake.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/core/Error.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "platform/power/WakeProtocol.h"

namespace platform::power {
namespace {

using notify::JsonLine;

core::HostTime now() { return core::HostClock::now(); }

}  // namespace

std::optional<core::HostTime> wake_instant(core::HostTime due, core::HostTime now) {
  // Past the last instant an alarm takes, the plan is left to the replans in between.
  if (due - kWakeAhead > wake_protocol::kLatestInstant) return std::nullopt;
  if (due - kWakeAhead > now) return due - kWakeAhead;
  if (due > now) return due;
  return std::nullopt;
}

std::unique_ptr<WakeAlarm> HostWake::open_host_alarm() {
  if (!wake_clock_present()) return nullptr;
  return WakeAlarm::open(wake_helper_path());
}

HostWake::HostWake(notify::Database& db, Report report)
    : HostWake(db, std::move(report), Seams{}) {}

HostWake::HostWake(notify::Database& db, Report report, Seams seams)
    : m_db(db), m_report(std::move(report)), m_seams(std::move(seams)), m_resumes(m_seams.clocks) {}

void HostWake::log(std::string_view kind, const std::string& fields) {
  if (!m_db.log(kind, fields)) m_report("cannot write the event log");
}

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
    if (!m_db.set_wake_note("")) m_report("cannot clear the wake note");
  }
}

void HostWake::open_watch() {
  m_sleep = m_seams.open_watch();
  if (!m_sleep) {
    resumes_by_clocks(last_error_detail());
    return;
  }
  log(notify::event_kind::kResumeWatch, JsonLine().host_text("via", "logind").str());
  // What arrived with the answers to its set-up is handled now, not at the next wake.
  if (m_sleep->process() > 0) (void)logind_resumed();
}

void HostWake::resumes_by_clocks(const std::string& why) {
  m_sleep.reset();
  log(notify::event_kind::kResumeWatch,
      JsonLine().host_text("via", "clocks").host_text("detail", why).str());
}

std::vector<HostWake::Watch> HostWake::watches() const {
  std::vector<Watch> watches;
  if (m_alarm && m_alarm->fd() >= 0) watches.push_back({m_alarm->fd(), POLLIN});
  if (m_sleep) watches.push_back({m_sleep->fd(), m_sleep->events()});
  return watches;
}

std::optional<std::chrono::milliseconds> HostWake::timeout() const {
  return m_sleep ? m_sleep->timeout() : std::nullopt;
}

bool HostWake::on_poll(const std::vector<int>& ready) {
  if (m_alarm && std::find(ready.begin(), ready.end(), m_alarm->fd()) != ready.end()) on_alarm();
  bool resumed = false;
  // sd-bus is asked at every return: it may have read a message along with another, and its own
  // timeouts end a wait without the descriptor being ready.
  if (m_sleep) {
    const int resumes = m_sleep->process();
    if (resumes < 0) {
      resumes_by_clocks(last_error_detail());
    } else if (resumes > 0) {
      resumed = logind_resumed();
    }
  }
  return check_resume() || resumed;
}

void HostWake::open_alarm() {
  m_alarm = m_seams.open_alarm();
  if (!m_alarm) {
    unavailable(last_error_detail());
    return;
  }
  const std::string holder = std::string(m_alarm->via()) == "direct"
                                 ? "the service holds the wake alarm"
                                 : "morrowset-wake holds the wake alarm";
  if (!m_db.set_wake_note("the machine is woken for each run: " + holder))
    m_report("cannot keep the wake note");
  if (m_due) arm(wake_instant(*m_due, now()));
}

void HostWake::close_alarm(bool log_cancel) {
  if (!m_alarm) return;
  const bool was_armed = m_alarm->armed_at().has_value();
  m_alarm.reset();  // a helper ends with its socket
  if (log_cancel && was_armed)
    log(notify::event_kind::kWakeAlarm, JsonLine().host_text("event", "cancelled").str());
}

void HostWake::unavailable(const std::string& why) {
  if (m_said_unavailable) return;
  m_said_unavailable = true;
  log(notify::event_kind::kWakeAlarm,
      JsonLine().host_text("event", "unavailable").host_text("reason", why).str());
  if (!m_db.set_wake_note("the machine will not be woken: " + why +
                          "; a run due while it sleeps starts when it resumes, marked late"))
    m_report("cannot keep the wake note");
}

void HostWake::plan(std::optional<core::HostTime> due) {
  m_due.reset();
  // To the ms, the unit the alarm is armed in.
  if (due) m_due = std::chrono::floor<std::chrono::milliseconds>(*due);
  if (!m_alarm) return;
  arm(m_due ? wake_instant(*m_due, now()) : std::nullopt);
}

void HostWake::arm(std::optional<core::HostTime> at) {
  if (!m_alarm || m_alarm->armed_at() == at) return;
  const bool done = at ? m_alarm->arm(*at) : m_alarm->cancel();
  if (!done) {
    const std::string why = last_error_detail();
    if (m_alarm->lost()) {
      close_alarm(false);
      unavailable(why);
    } else {
      m_report("cannot set the wake alarm");
    }
    return;
  }
  JsonLine fields;
  if (at) {
    fields.host_text("event", "armed")
        .number("at_ms", core::unix_ms(*at))
        .host_text("via", m_alarm->via());
  } else {
    fields.host_text("event", "cancelled");
  }
  log(notify::event_kind::kWakeAlarm, fields.str());
}

int HostWake::alarm_fd() const { return m_alarm ? m_alarm->fd() : -1; }

std::optional<core::HostTime> HostWake::armed_at() const {
  return m_alarm ? m_alarm->armed_at() : std::nullopt;
}

void HostWake::on_alarm() {
  if (!m_alarm) return;
  if (const std::optional<core::HostTime> fired = m_alarm->process()) {
    m_expired = *fired;
    log(notify::event_kind::kWakeAlarm,
        JsonLine().host_text("event", "expired").number("at_ms", core::unix_ms(*fired)).str());
  }
  if (m_alarm->lost()) {
    const std::string why = last_error_detail();
    close_alarm(false);
    unavailable(why);
    return;
  }
  // The early alarm went off: the next one is at the instant itself (wake_instant).
  if (m_due) arm(wake_instant(*m_due, now()));
}

AlarmSeen HostWake::seen() const {
  if (m_expired) return AlarmSeen{m_expired, true};
  return AlarmSeen{armed_at(), false};
}

bool HostWake::await_expiry(core::HostTime resume) {
  if (!m_alarm || m_expired || !m_alarm->armed_at()) return false;
  const core::HostTime at = *m_alarm->armed_at();
  if (!woken_by_alarm(resume, AlarmSeen{at, true})) return false;
  // The alarm's own clock decides when it expires, so the wait is read on it: until the grace
  // past the instant, or past now when the resume is seen later than that (a slow thaw runs the
  // service before the helper has read its timer). Bounded, so a clock set meanwhile or an
  // alarm that never comes cannot hold the service longer.
  const core::HostTime seen_at = now();
  const core::HostTime until = std::max(at, seen_at) + kExpiryGrace;
  for (;;) {
    const core::HostTime looked = now();
    const auto left = std::chrono::floor<std::chrono::milliseconds>(
        std::min(until - looked, seen_at + kExpiryGrace + std::chrono::seconds{1} - looked));
    if (left <= std::chrono::milliseconds::zero() || !m_alarm) return false;
    pollfd input{m_alarm->fd(), POLLIN, 0};
    const int ready = ::poll(&input, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return false;
    if (ready > 0) on_alarm();
    if (m_expired) return true;
  }
}

bool HostWake::record(std::optional<ResumeWatch::Resume> resume) {
  if (!resume) return false;
  // A resume is seen as soon as the poll returns, and that may be before the alarm's expiry was
  // read (it comes from the timer, or through the helper, after the thaw): judged then, a wake
  // by our alarm would pass for a person's.
  // An expiry read long before this resume (an alarm that went off while the machine was up)
  // says nothing of this wake: the alarm armed since is the one to wait for.
  if (!resume->record.woken_by_us && m_expired &&
      !woken_by_alarm(resume->record.realtime, AlarmSeen{m_expired, true}))
    m_expired.reset();
  if (!resume->record.woken_by_us && await_expiry(resume->record.realtime)) {
    const AlarmSeen alarm = seen();
    resume->record.alarm = alarm.at;
    resume->record.woken_by_us = woken_by_alarm(resume->record.realtime, alarm);
  }
  m_expired.reset();
  if (!m_db.record_host_resume(resume->record)) m_report("cannot record the host's resume");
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

}  // namespace platform::power
