// The notification service's loop: its set-up, planning the next firing, and what wakes it.
#include "device/Service.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "device/EventSources.h"
#include "device/Firings.h"
#include "device/Records.h"
#include "device/Recovery.h"
#include "device/ReplanStats.h"
#include "device/Report.h"
#include "device/RunningPrograms.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/host/ServiceLock.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device {
namespace {

namespace clk = platform::clock;
namespace notify = platform::notify;

// A database that cannot be read is tried again after this long, the one timed retry there is.
constexpr std::int64_t kRetryAfter = 5 * clk::kTicksPerSecond;
// The most firings one batch claims and starts together.
constexpr std::size_t kMaxBatch = 4096;

// glibc re-reads /etc/localtime only when TZ changes between two tzset() calls.
void reload_time_zone() {
  const char* current = std::getenv("TZ");
  const std::optional<std::string> saved =
      current ? std::optional<std::string>(current) : std::nullopt;
  ::setenv("TZ", saved && *saved == "UTC0" ? "UTC1" : "UTC0", 1);
  ::tzset();
  if (saved) {
    ::setenv("TZ", saved->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

class Service {
 public:
  Service(std::filesystem::path folder, int ready_fd)
      : m_folder(std::move(folder)), m_ready(ready_fd) {}

  int run();

 private:
  bool set_up();
  void signal_ready();
  void replan();
  // The batch due within the lead, sorted by instant (notifications that cannot fire settled
  // on the way). Null when none is: the timer is armed for the next (when `idle`: no firing of
  // this round waits to be recorded) or the failure reported.
  std::optional<std::vector<Firings::Due>> due_soon(std::int64_t offset, bool idle);

  std::filesystem::path m_folder;
  platform::host::UniqueFd m_ready;
  platform::host::UniqueFd m_lock;
  EventSources m_sources;
  notify::Database* m_db = nullptr;
  RunningPrograms m_running;
  std::optional<Firings> m_firings;
  ReplanStats m_replans;
};

bool Service::set_up() {
  platform::host::AcquiredLock lock =
      platform::host::acquire_service_lock(m_folder / platform::device::kServiceLockName);
  if (lock.held_by) {
    report("a service already runs for " + m_folder.string() +
           (*lock.held_by > 0 ? " (pid " + std::to_string(*lock.held_by) + ")" : std::string()));
    return false;
  }
  if (!lock.fd) {
    report(platform::last_error_detail());
    return false;
  }
  m_lock = std::move(lock.fd);
  if (!m_sources.open(m_folder)) return false;

  m_db = notify::shared();
  if (!m_db) {
    report(platform::describe_last_error());
    return false;
  }
  m_firings.emplace(*m_db, m_running);
  log_record(*m_db, notify::event_kind::kService,
             notify::JsonLine()
                 .host_text("event", "start")
                 .number("pid", ::getpid())
                 .host_text("timer", m_sources.timer_clock())
                 .str());
  recover_claims(*m_db);
  return true;
}

void Service::signal_ready() {
  if (!m_ready) return;
  const char byte = 'r';
  (void)!::write(m_ready.get(), &byte, 1);
  m_ready.reset();
}

void Service::replan() {
  const std::int64_t began_us = monotonic_us();
  bool fired = false;
  // A batch at a time: all that are due within the lead are claimed together and started at
  // their instants by their lead children. The confirmations and their log records wait until
  // the round ends, never standing between a start time and its start.
  for (;;) {
    clk::invalidate_offset();
    const auto offset = m_db->clock_offset();
    if (!offset) {
      (void)report_last_error("cannot read the device clock");
      m_sources.arm(clk::host_now() + kRetryAfter);
      return;
    }
    const std::int64_t looked = clk::host_now();
    std::vector<Firings::Firing> started;
    bool refused = false;
    for (;;) {
      std::optional<std::vector<Firings::Due>> batch = due_soon(*offset, started.empty());
      if (!batch) break;
      if (batch->empty()) continue;  // only records that cannot fire were settled
      std::vector<Firings::Firing> firings = m_firings->prepare(*batch, looked);
      if (firings.empty()) {
        // None claimed twice in a row means the claims do not stick: try later, not in a loop.
        if (refused) {
          (void)report_last_error("cannot claim a notification");
          m_sources.arm(clk::host_now() + kRetryAfter);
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
}

std::optional<std::vector<Firings::Due>> Service::due_soon(std::int64_t offset, bool idle) {
  const auto next = m_db->earliest_pending();
  if (!next.read) {
    (void)report_last_error("cannot read the notifications");
    m_sources.arm(clk::host_now() + kRetryAfter);
    return std::nullopt;
  }
  if (!next.next) {
    if (idle) m_sources.disarm();
    return std::nullopt;
  }
  // The ones due near the earliest, in its local time; a daylight-saving step that puts a later
  // wall time before it only leaves that one for the next batch.
  const auto first_ticks = clk::to_ticks(next.next->start);
  std::optional<std::vector<notify::Notification>> near;
  if (first_ticks) near = m_db->pending_by(*first_ticks + LeadPolicy::kMaxLead, kMaxBatch);
  if (!near || near->empty()) near = std::vector<notify::Notification>{*next.next};
  std::vector<Firings::Due> due;
  bool settled = false;
  for (const notify::Notification& n : *near) {
    if (const auto local = clk::from_local(n.start)) {
      due.push_back({n, *local - offset});
    } else if (m_db->claim(n.key, clk::host_now())) {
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
    (void)report_last_error("cannot settle a notification that cannot fire");
    m_sources.arm(clk::host_now() + kRetryAfter);
    return std::nullopt;
  }
  std::stable_sort(due.begin(), due.end(),
                   [](const Firings::Due& a, const Firings::Due& b) { return a.due < b.due; });
  const std::int64_t earliest = due.front().due;
  const auto within = [&](std::int64_t lead) {
    return static_cast<std::size_t>(
        std::count_if(due.begin(), due.end(),
                      [&](const Firings::Due& d) { return d.due - earliest <= lead; }));
  };
  const std::int64_t lead = m_firings->lead(within(m_firings->lead()));
  const std::int64_t now = clk::host_now();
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
  if (!set_up()) return 1;
  // Ready once listening with the database open: a first plan with many missed notifications
  // to fire takes as long as it takes, and datagrams meanwhile wait in the socket.
  signal_ready();
  replan();
  for (;;) {
    const std::optional<EventSources::Woken> woken = m_sources.wait();
    if (!woken) return 1;
    bool again = woken->replan;
    if (woken->children) m_running.reap(*m_db);
    if (woken->time_zone) {
      reload_time_zone();
      log_record(*m_db, notify::event_kind::kTimeZone, "{}");
      again = true;
    }
    if (woken->stop) break;
    if (again) replan();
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

int serve_notifications(const std::filesystem::path& folder, int ready_fd) {
  set_report_name("morrowset-device serve");
  Service service(folder, ready_fd);
  return service.run();
}

}  // namespace device
