// The notification service's loop: its set-up, planning the next firing, and what it waits for.
#include "device/service/Service.h"

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Records.h"
#include "device/Report.h"
#include "device/service/BatchPlan.h"
#include "device/service/EventSources.h"
#include "device/service/Firings.h"
#include "device/service/LogUpkeep.h"
#include "device/service/Recovery.h"
#include "device/service/ReplanStats.h"
#include "device/service/RunningPrograms.h"
#include "platform/core/Clock.h"
#include "platform/core/Clocks.h"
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
#include "platform/power/HostWake.h"

namespace device::service {
namespace {

namespace clk = platform::core;
namespace notify = platform::notify;

// A database that cannot be read is tried again after this long, the one timed retry there is.
constexpr clk::Ticks kRetryAfter{std::chrono::seconds{5}};
static_assert(2 * kMaxBatch <= platform::host::LeadWords::kSlots);
// How long a refusing service waits for the service manager to read its last word.
constexpr std::chrono::milliseconds kManagerBarrier{5000};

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
  std::optional<std::vector<Firings::Due>> due_soon(clk::Ticks offset, bool idle);
  // Reports the failure and arms the timer for the retry after kRetryAfter.
  void retry_later(std::string_view what);
  // Whether another process committed since the service last looked.
  bool changed_elsewhere();
  // Makes the device's zone the service's (and so its programs') again when it changed, or
  // always when the host's zone file was replaced (`host`), which it logs as "timezone"; the
  // tool that changes the setting logs that change itself.
  void follow_zone(bool host);
  // Host power: the setting followed, the wake alarm kept at the next notification, the
  // descriptors it needs waited for; and a resume noticed, after which what is due fires.
  void follow_host_power();
  void watch_host_power();
  bool host_power_events(const EventSources::Events& events);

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
  std::optional<platform::power::HostWake> m_wake;
  std::vector<int> m_host_fds;              // host power's descriptors being waited for
  std::optional<clk::HostTime> m_next_due;  // of the earliest pending notification
  ReplanStats m_replans;
  std::int64_t m_version = -1;  // the database's data_version when last looked at
  bool m_rebind = false;        // the socket's name was removed
  bool m_gone = false;          // the folder is no longer the one its path names: stop
  std::optional<LogUpkeep> m_upkeep;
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
    if (m_manager.active() && (!m_manager.send("READY=1\nSTATUS=" + line) ||
                               !m_manager.barrier(kManagerBarrier)))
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
  m_upkeep.emplace(m_folder / kDatabaseLogName, [db = m_db] { return db->checkpoint_now(); });
  // Bound before the first read of the notifications: a change committed before is read then,
  // one committed after notifies the service.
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
  m_wake.emplace(*m_db, [](std::string_view what) { (void)report_last_error(what); });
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
  m_sources.arm(clk::HostClock::now() + kRetryAfter);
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
  for (const platform::power::HostWake::Watch& w : m_wake->watches()) {
    if (m_sources.add_watch(w.fd, w.events)) m_host_fds.push_back(w.fd);
  }
}

bool Service::host_power_events(const EventSources::Events& events) {
  // After a resume the timers fire, so the loop wakes then and the clocks show the sleep.
  const bool resumed = m_wake->on_poll(events.ready);
  watch_host_power();
  return resumed;
}

void Service::replan() {
  const clk::MonotonicTime began = clk::MonotonicClock::now();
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
    const clk::HostTime looked = clk::HostClock::now();
    std::vector<Firings::Firing> started;
    bool refused = false;
    // Half the lead words at most wait to be confirmed: the next batch has the other half.
    while (started.size() < kMaxBatch) {
      std::optional<std::vector<Firings::Due>> batch =
          due_soon(clk::Ticks{*offset}, started.empty());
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
  if (!fired)
    m_replans.add(
        std::chrono::duration_cast<std::chrono::microseconds>(clk::MonotonicClock::now() - began));
  // After the plan's figure: the alarm is for a host that may sleep, not for this round.
  m_wake->plan(m_next_due);
  watch_host_power();
}

std::optional<std::vector<Firings::Due>> Service::due_soon(clk::Ticks offset, bool idle) {
  BatchPlan plan =
      plan_next_batch(*m_db, offset, [this](std::size_t count) { return m_firings->lead(count); });
  switch (plan.next) {
    case BatchPlan::Next::Fire: m_next_due = plan.earliest; return std::move(plan.batch);
    case BatchPlan::Next::Settled: return std::vector<Firings::Due>{};
    case BatchPlan::Next::Failed: retry_later(plan.failure); return std::nullopt;
    case BatchPlan::Next::Nothing:
      m_next_due.reset();
      if (idle) m_sources.disarm();
      return std::nullopt;
    case BatchPlan::Next::Wait:
      m_next_due = plan.earliest;
      if (idle) m_sources.arm(plan.timer_at);
      return std::nullopt;
  }
  return std::nullopt;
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
    const std::optional<EventSources::Events> events = m_sources.wait(m_wake->timeout());
    if (!events) return 1;
    if (events->files || events->socket) {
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
    if (events->socket && !m_sources.socket_in_place()) {
      m_rebind = true;
    } else if (m_rebind && !events->socket) {
      m_rebind = false;
      (void)m_sources.rebind_socket();
      // A datagram may have been sent to the old socket, or lost on the missing name.
      again = true;
    }
    again = host_power_events(*events) || again;
    again = again || events->replan || (events->log && changed_elsewhere());
    if (again) m_upkeep->changed();
    if (events->children) m_running.reap(*m_db);
    if (events->time_zone) {
      follow_zone(true);
      again = true;
    }
    if (events->stop) {
      (void)m_manager.send("STOPPING=1");
      break;
    }
    if (again) replan();
    if (events->log && m_upkeep->written()) m_sources.arm_upkeep(LogUpkeep::kQuiet);
    if (events->upkeep && m_upkeep->quiet()) m_sources.arm_upkeep(LogUpkeep::kQuiet);
  }
  m_running.reap(*m_db);
  log_record(*m_db, notify::event_kind::kService,
             notify::JsonLine()
                 .host_text("event", "stop")
                 .number("pid", ::getpid())
                 .number("fired", m_firings->fired())
                 .number("replans", m_replans.count())
                 .number("replan_median_us", m_replans.quantile(0.5).count())
                 .number("replan_p99_us", m_replans.quantile(0.99).count())
                 .number("replan_max_us", m_replans.max().count())
                 .str());
  return 0;
}

}  // namespace

int serve_notifications(const std::filesystem::path& folder, int ready_fd,
                        const std::filesystem::path& zone_file) {
  set_report_name("morrowset-device serve");
  set_report_file(folder / notify::kServiceErrorsName);
  // Read before the environment is replaced: neither reaches the programs it starts.
  platform::host::ManagerNotify manager = platform::host::ManagerNotify::from_environment();
  const bool journal = platform::host::stderr_is_journal();
  // Whoever started it (the tool's start, a client that found none running, a unit file), the service and the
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

}  // namespace device::service
