// The notification service's loop: its set-up, planning the next firing, and what wakes it.
#include "device/Service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/EventSources.h"
#include "device/Firings.h"
#include "device/HostWake.h"
#include "device/Records.h"
#include "device/Recovery.h"
#include "device/ReplanStats.h"
#include "device/Report.h"
#include "device/RunningPrograms.h"
#include "device/ServiceControl.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/host/JournalStream.h"
#include "platform/host/LeadWords.h"
#include "platform/host/ManagerNotify.h"
#include "platform/host/ServiceEnvironment.h"
#include "platform/host/ServiceLock.h"
#include "platform/host/TimeZones.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device {
namespace {

namespace clk = platform::core;
namespace notify = platform::notify;

// A database that cannot be read is tried again after this long, the one timed retry there is.
constexpr std::int64_t kRetryAfter = clk::Ticks{std::chrono::seconds{5}}.count();
// The most firings one batch claims and starts together.
constexpr std::size_t kMaxBatch = 4096;
static_assert(2 * kMaxBatch <= platform::host::LeadWords::kSlots);
// How long the write-ahead log must go unwritten before the service empties it: a checkpoint
// waits for no one, so amid busy writers it would only fail.
constexpr int kQuietBeforeCheckpoint = 1000;  // ms
// How long a refusing service waits for the service manager to read its last word.
constexpr int kManagerBarrierMs = 5000;

class Service {
 public:
  Service(std::filesystem::path folder, int ready_fd, std::filesystem::path zone_file,
          platform::host::ManagerNotify manager, bool journal)
      : m_folder(std::move(folder)),
        m_zone_file(std::move(zone_file)),
        m_ready(ready_fd),
        m_manager(std::move(manager)) {
    m_running.set_output(ProgramOutput(m_folder, journal));
  }

  int run();

 private:
  // 0 once the service serves its folder; else the exit status, after a reported line.
  int set_up();
  void signal_ready();
  void replan();
  // The batch due within the lead, sorted by instant (notifications that cannot fire settled
  // on the way). Null when none is: the timer is armed for the next (when `idle`: no firing of
  // this round waits to be recorded) or the failure reported.
  std::optional<std::vector<Firings::Due>> due_soon(std::int64_t offset, bool idle);
  // Reports the failure and arms the timer for the retry after kRetryAfter.
  void retry_later(std::string_view what);
  // Whether another process committed since the service last looked.
  bool changed_elsewhere();
  // Once writers are done (kQuietBeforeCheckpoint without a write), a log grown past its limit
  // is emptied into the file.
  bool log_too_large() const;
  void keep_log_small();
  // Makes the device's zone the service's (and so its programs') again when it changed, or
  // always when the host's zone file was replaced (`host`), which it logs as "timezone"; the
  // tool that changes the setting logs that change itself.
  void follow_zone(bool host);
  // Host power: the setting followed, the wake alarm kept at the next notification, the
  // descriptors it needs waited for; and a resume noticed, after which what is due fires.
  void follow_host_power();
  void watch_host_power();
  bool host_power_events(const EventSources::Woken& woken);

  std::filesystem::path m_folder;
  std::filesystem::path m_zone_file;
  platform::host::UniqueFd m_ready;
  platform::host::ManagerNotify m_manager;  // systemd's notify socket, when it started this one
  platform::host::UniqueFd m_lock;
  EventSources m_sources;
  notify::Database* m_db = nullptr;
  RunningPrograms m_running;
  std::optional<platform::host::LeadWords> m_words;
  std::optional<Firings> m_firings;
  std::optional<HostWake> m_wake;
  std::vector<int> m_host_fds;             // host power's descriptors being waited for
  std::optional<std::int64_t> m_next_due;  // host instant of the earliest pending notification
  ReplanStats m_replans;
  std::int64_t m_version = -1;  // the database's data_version when last looked at
  bool m_rebind = false;        // the socket's name was removed
  bool m_gone = false;          // the folder is no longer the one its path names: stop
  // The last checkpoint failed (not for being busy): tried again after another process's
  // change, not after the service's own record of the failure.
  bool m_checkpoint_failed = false;
  std::string m_zone;  // the TZ value in effect
};

int Service::set_up() {
  platform::host::AcquiredLock lock =
      platform::host::acquire_service_lock(m_folder / platform::notify::kServiceLockName);
  if (lock.held_by) {
    const std::string line =
        "a service already runs for " + m_folder.string() +
        (*lock.held_by > 0 ? " (pid " + std::to_string(*lock.held_by) + ")" : std::string());
    report(line);
    // Under a service manager: up, then done, so that the manager counts a clean end and does
    // not start the same refusal again and again.
    if (m_manager.active() &&
        (!m_manager.send("READY=1\nSTATUS=" + line) || !m_manager.barrier(kManagerBarrierMs)))
      (void)report_last_error("cannot tell the service manager");
    return kAnotherServiceServes;
  }
  if (!lock.fd) {
    report(platform::last_error_detail());
    return 1;
  }
  m_lock = std::move(lock.fd);
  (void)RunningPrograms::become_subreaper();
  m_db = notify::shared();
  // Every page read once, here: a process that only opens the file checks what costs the same
  // at any size, and the service is the one process that runs for long.
  if (!m_db || !m_db->verify()) {
    report(platform::describe_last_error());
    return 1;
  }
  // The one process whose commits copy a long log into the file: the others' stay one flush.
  m_db->checkpoint_on_commit();
  // Bound before the first read of the notifications: a change committed before is read then,
  // one committed after wakes the service.
  if (!m_sources.open(m_folder, m_zone_file)) return 1;
  set_report_sink([db = m_db](const std::string& line) {
    (void)db->log(notify::event_kind::kComplaint, notify::JsonLine().host_text("line", line).str());
  });
  m_words = platform::host::LeadWords::open(m_folder / notify::kLeadWordsName, true);
  if (!m_words) {
    report(platform::describe_last_error());
    return 1;
  }
  m_firings.emplace(*m_db, m_running, m_folder, *m_words);
  m_wake.emplace(*m_db);
  follow_zone(false);
  log_record(*m_db, notify::event_kind::kService,
             notify::JsonLine()
                 .host_text("event", "start")
                 .number("pid", ::getpid())
                 .host_text("timer", m_sources.timer_clock())
                 .host_text("zone", m_zone)
                 .str());
  recover_claims(*m_db, *m_words);
  return 0;
}

void Service::signal_ready() {
  if (!m_manager.send("READY=1\nSTATUS=serving " + m_folder.string()))
    (void)report_last_error("cannot tell the service manager that the service is ready");
  if (!m_ready) return;
  const char byte = 'r';
  (void)!::write(m_ready.get(), &byte, 1);
  m_ready.reset();
}

void Service::retry_later(std::string_view what) {
  (void)report_last_error(what);
  m_sources.arm(clk::HostClock::now().time_since_epoch().count() + kRetryAfter);
}

bool Service::changed_elsewhere() {
  const auto version = m_db->data_version(false);
  if (version && *version != m_version) {
    m_version = *version;
    return true;
  }
  // Unchanged: a commit may be on its way (its log written, not yet visible); wait for it.
  const auto after = m_db->data_version(true);
  if (!after) {
    (void)report_last_error("cannot tell whether the notifications changed");
    return true;
  }
  const bool changed = *after != m_version;
  m_version = *after;
  return changed;
}

bool Service::log_too_large() const {
  struct stat info {};
  const std::string log = (m_folder / kDatabaseLogName).string();
  return ::stat(log.c_str(), &info) == 0 && info.st_size > notify::Database::kLogFileLimit;
}

void Service::keep_log_small() {
  const auto done = m_db->checkpoint_now();
  m_checkpoint_failed = !done;
  if (!done) {
    (void)report_last_error("cannot checkpoint the database");
  } else if (!*done) {
    // Still in use: writers are not done after all.
    m_sources.arm_upkeep(kQuietBeforeCheckpoint);
  }
}

void Service::follow_zone(bool host) {
  const std::optional<std::string> setting = m_db->time_zone();
  if (!setting) {
    (void)report_last_error("cannot read the device's time zone");
    return;
  }
  const std::string tz = setting->empty() ? platform::host::host_zone(m_zone_file) : *setting;
  if (!host && tz == m_zone) return;
  if (!platform::host::use_zone(tz)) {
    (void)report_last_error("cannot take the device's time zone");
    return;
  }
  m_zone = tz;
  if (!host) return;
  log_record(*m_db, notify::event_kind::kTimeZone,
             notify::JsonLine().host_text("zone", tz).host_text("cause", "host").str());
}

void Service::follow_host_power() {
  const std::optional<bool> on = m_db->host_power();
  if (!on) {
    (void)report_last_error("cannot read the host-power setting");
    return;
  }
  m_wake->follow_setting(*on);
}

void Service::watch_host_power() {
  // Always again: a closed descriptor leaves the epoll by itself, a new one may have its number,
  // and what sd-bus waits for changes.
  for (int fd : m_host_fds) m_sources.remove_watch(fd);
  m_host_fds.clear();
  for (const HostWake::Watch& w : m_wake->watches()) {
    if (m_sources.add_watch(w.fd, w.events)) m_host_fds.push_back(w.fd);
  }
}

bool Service::host_power_events(const EventSources::Woken& woken) {
  // After a resume the timers fire, so the loop wakes then and the clocks show the sleep.
  const bool resumed = m_wake->on_wake(woken.ready);
  watch_host_power();
  return resumed;
}

void Service::replan() {
  const std::int64_t began_us = monotonic_us();
  if (const auto version = m_db->data_version(false)) m_version = *version;
  // Every local start time becomes an instant in the device's zone, so a change of it counts
  // before anything is planned.
  follow_zone(false);
  follow_host_power();
  bool fired = false;
  // A batch at a time: all that are due within the lead are claimed together and started at
  // their instants by their lead children. The confirmations and their log records wait until
  // the round ends, never standing between a start time and its start.
  for (;;) {
    clk::invalidate_offset();
    const auto offset = m_db->clock_offset();
    if (!offset) {
      retry_later("cannot read the device clock");
      return;
    }
    const std::int64_t looked = clk::HostClock::now().time_since_epoch().count();
    std::vector<Firings::Firing> started;
    bool refused = false;
    // Half the lead words at most wait to be confirmed: the next batch has the other half.
    while (started.size() < kMaxBatch) {
      std::optional<std::vector<Firings::Due>> batch = due_soon(offset->count(), started.empty());
      if (!batch) break;
      if (batch->empty()) continue;  // only records that cannot fire were settled
      // A folder moved away with its parent raises no event in it, and firing its schedule
      // would fire one that its path no longer shows.
      if (const auto why = m_sources.folder_gone()) {
        report(*why + "; the service stops");
        m_gone = true;
        return;
      }
      std::vector<Firings::Firing> firings = m_firings->prepare(*batch, looked);
      if (firings.empty()) {
        // None claimed twice in a row means the claims do not stick: try later, not in a loop.
        if (refused) {
          retry_later("cannot claim a notification");
          break;
        }
        refused = true;
        continue;
      }
      refused = false;
      m_firings->launch(firings);
      for (Firings::Firing& f : firings) started.push_back(std::move(f));
    }
    if (started.empty()) break;
    fired = true;
    m_firings->record(started);
  }
  if (!fired) m_replans.add(monotonic_us() - began_us);
  // After the plan's figure: the alarm is for a host that may sleep, not for this round.
  m_wake->plan(m_next_due);
  watch_host_power();
}

std::optional<std::vector<Firings::Due>> Service::due_soon(std::int64_t offset, bool idle) {
  const auto next = m_db->earliest_pending();
  if (!next.read) {
    retry_later("cannot read the notifications");
    return std::nullopt;
  }
  if (!next.next) {
    m_next_due.reset();
    if (idle) m_sources.disarm();
    return std::nullopt;
  }
  // The ones due near the earliest, in its local time; a daylight-saving step that puts a later
  // wall time before it only leaves that one for the next batch. A start in the second pass of a
  // repeated hour is due that much after its wall time's first instant, and later wall times
  // within that span may be due before it.
  const auto first_ticks = clk::to_ticks(next.next->start);
  const auto first_due = notify::due_instant(*next.next);
  const auto first_instant = clk::from_local(next.next->start);
  const std::int64_t repeated =
      first_due && first_instant ? (*first_due - *first_instant).count() : 0;
  std::optional<std::vector<notify::Notification>> near;
  if (first_ticks)
    near = m_db->pending_by(*first_ticks + clk::Ticks{LeadPolicy::kMaxLead + repeated}, kMaxBatch);
  if (!near || near->empty()) near = std::vector<notify::Notification>{*next.next};
  std::vector<Firings::Due> due;
  bool settled = false;
  for (const notify::Notification& n : *near) {
    if (const auto local = notify::due_instant(n)) {
      due.push_back({n, local->time_since_epoch().count() - offset});
    } else if (m_db->claim(n.key, clk::HostClock::now())) {
      // The database validates start times, so this is a record written by something else.
      confirm_claim(*m_db, n.key, notify::event_kind::kSkip,
                    notify::JsonLine()
                        .number("handle", handle_value(n.key))
                        .host_text("reason", "invalid start time")
                        .str());
      settled = true;
    }
  }
  if (due.empty()) {
    if (settled) return due;
    retry_later("cannot settle a notification that cannot fire");
    return std::nullopt;
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const Firings::Due& a, const Firings::Due& b) { return a.due < b.due; });
  const std::int64_t earliest = due.front().due;
  const auto within = [&](std::int64_t lead) {
    return static_cast<std::size_t>(
        std::upper_bound(due.begin(), due.end(), earliest + lead,
                         [](std::int64_t at, const Firings::Due& d) { return at < d.due; }) -
        due.begin());
  };
  // The lead of a batch grows with it, and takes in those it reaches, until it reaches no more:
  // the whole batch is prepared within its lead.
  std::size_t count = within(m_firings->lead());
  for (std::size_t more = within(m_firings->lead(count)); more > count;
       more = within(m_firings->lead(count)))
    count = more;
  const std::int64_t lead = m_firings->lead(count);
  const std::int64_t now = clk::HostClock::now().time_since_epoch().count();
  m_next_due = earliest;
  if (earliest - now > lead) {
    if (idle) m_sources.arm(earliest - lead);
    return std::nullopt;
  }
  due.erase(std::remove_if(due.begin(), due.end(),
                           [&](const Firings::Due& d) { return d.due - now > lead; }),
            due.end());
  return due;
}

int Service::run() {
  if (const int status = set_up(); status != 0) return status;
  // Ready once listening with the database open: a first plan with many missed notifications
  // to fire takes as long as it takes, and datagrams meanwhile wait in the socket.
  signal_ready();
  replan();
  for (;;) {
    if (m_gone) {
      m_running.reap(*m_db);
      return 1;
    }
    const std::optional<EventSources::Woken> woken = m_sources.wait(m_wake->timeout_ms());
    if (!woken) return 1;
    if (woken->files || woken->socket) {
      if (const auto why = m_sources.folder_gone()) {
        // Serving deleted files would fire a schedule nobody can see or stop.
        report(*why + "; the service stops");
        m_running.reap(*m_db);
        return 1;
      }
    }
    // Bound again at the next wake-up, not at once: a folder being removed (rm -rf) loses its
    // socket before its database, and a socket made meanwhile would keep the folder from going.
    // Until then, and should binding fail, the service learns of changes through the log.
    bool again = false;
    if (woken->socket && !m_sources.socket_in_place()) {
      m_rebind = true;
    } else if (m_rebind && !woken->socket) {
      m_rebind = false;
      (void)m_sources.rebind_socket();
      // A datagram may have been sent to the old socket, or lost on the missing name.
      again = true;
    }
    again = host_power_events(*woken) || again;
    again = again || woken->replan || (woken->log && changed_elsewhere());
    if (again) m_checkpoint_failed = false;
    if (woken->children) m_running.reap(*m_db);
    if (woken->time_zone) {
      follow_zone(true);
      again = true;
    }
    if (woken->stop) {
      (void)m_manager.send("STOPPING=1");
      break;
    }
    if (again) replan();
    if (woken->log && !m_checkpoint_failed && log_too_large())
      m_sources.arm_upkeep(kQuietBeforeCheckpoint);
    if (woken->upkeep) keep_log_small();
  }
  m_running.reap(*m_db);
  log_record(*m_db, notify::event_kind::kService,
             notify::JsonLine()
                 .host_text("event", "stop")
                 .number("pid", ::getpid())
                 .number("fired", m_firings->fired())
                 .number("replans", m_replans.count())
                 .number("replan_median_us", m_replans.quantile(0.5))
                 .number("replan_p99_us", m_replans.quantile(0.99))
                 .number("replan_max_us", m_replans.max())
                 .str());
  return 0;
}

}  // namespace

int serve_notifications(const std::filesystem::path& folder, int ready_fd,
                        const std::filesystem::path& zone_file) {
  set_report_name("morrowset-device serve");
  set_report_file(folder / kServiceErrorsName);
  // Read before the environment is replaced: neither reaches the programs it starts.
  platform::host::ManagerNotify manager = platform::host::ManagerNotify::from_environment();
  const bool journal = platform::host::stderr_is_journal();
  // Whoever started it (the tool's start, a client's wake-up, a unit file), the service and the
  // programs it starts see the same few variables and the root as their working folder, so a
  // relative name means nothing different from one start to the next.
  if (!platform::host::adopt_service_environment())
    return report_last_error("cannot set up the service's environment");
  if (::setenv("MORROWSET_DEVICE", folder.c_str(), 1) != 0)
    return report_errno("cannot name the device folder");
  if (::chdir("/") != 0) return report_errno("cannot work from /");
  Service service(folder, ready_fd, zone_file, std::move(manager), journal);
  return service.run();
}

}  // namespace device
