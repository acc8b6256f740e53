// The notification service's loop: its set-up, planning the next firing, and what wakes it.
#include "device/Service.h"

#include <unistd.h>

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
  // One at a time: each is claimed, started at its instant, and only then the next is claimed,
  // so at most one claim is not yet started when a crash comes. The confirmations and their log
  // records wait until the round ends, never standing between a start time and its start.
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
    std::int64_t refused_key = 0;
    for (;;) {
      const auto next = m_db->earliest_pending();
      if (!next.read) {
        (void)report_last_error("cannot read the notifications");
        m_sources.arm(clk::host_now() + kRetryAfter);
        break;
      }
      if (!next.next) {
        if (started.empty()) m_sources.disarm();
        break;
      }
      const notify::Notification& n = *next.next;
      const auto local = clk::from_local(n.start);
      if (local) {
        const std::int64_t due = *local - *offset;
        if (due - clk::host_now() > m_firings->lead()) {
          if (started.empty()) m_sources.arm(due - m_firings->lead());
          break;
        }
        std::optional<Firings::Firing> firing = m_firings->prepare(n, due, looked);
        if (firing) {
          m_firings->launch(*firing);
          started.push_back(std::move(*firing));
          continue;
        }
      } else if (m_db->claim(n.key, clk::host_now())) {
        // The database validates start times, so this is a record written by something else.
        confirm_claim(*m_db, n.key, notify::event_kind::kSkip,
                      notify::JsonLine()
                          .number("handle", handle_value(n.key))
                          .host_text("reason", "invalid start time")
                          .str());
        continue;
      }
      // The same notification again means its claim does not stick: try later, not in a loop.
      if (refused_key == n.key) {
        (void)report_last_error("cannot claim a notification");
        m_sources.arm(clk::host_now() + kRetryAfter);
        break;
      }
      refused_key = n.key;
    }
    if (started.empty()) break;
    fired = true;
    for (const Firings::Firing& f : started) m_firings->record(f);
  }
  if (!fired) m_replans.add(monotonic_us() - began_us);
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
