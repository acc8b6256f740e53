// The notification service's event loop: planning, firing at the exact instant, and reaping.
#include "device/Service.h"

#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>

#include "device/JsonText.h"
#include "device/ReplanStats.h"
#include "device/ServiceLock.h"
#include "device/UniqueFd.h"
#include "device/WallTime.h"
#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "platform/system/Paths.h"
#include "platform/system/Spawn.h"
#include "winerror.h"

namespace device_tool {
namespace {

namespace clk = platform::clock;
namespace notify = platform::notify;

constexpr std::int64_t kTicksPerMicrosecond = 10;
// Bounds of the head start the timer gets before a start time, in which the claim is committed
// so that only the spawn itself is left for the exact instant.
// The lead is twice the slowest recent preparation (decaying by 2% a firing) plus 2 ms: an
// fsync that once stalled keeps the next firings well clear of it. The floor is low because a
// claim killed within the lead is fired on time only by a service back before the start time;
// the price is that the first commit stalled beyond 20 ms makes its one firing late.
constexpr std::int64_t kMinLead = 20 * clk::kTicksPerMillisecond;
constexpr std::int64_t kMaxLead = 1000 * clk::kTicksPerMillisecond;
// A database that cannot be read is tried again after this long, the one timed retry there is.
constexpr std::int64_t kRetryAfter = 5 * clk::kTicksPerSecond;

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

timespec to_timespec(std::int64_t host_ticks) {
  const std::int64_t unix_ticks = host_ticks - clk::kUnixEpochTicks;
  timespec ts{};
  const std::int64_t seconds = floor_div(unix_ticks, clk::kTicksPerSecond);
  ts.tv_sec = static_cast<time_t>(seconds);
  ts.tv_nsec = static_cast<long>((unix_ticks - seconds * clk::kTicksPerSecond) * 100);
  // An instant before 1970 is long past: fire at once rather than disarm with a zero value.
  if (ts.tv_sec <= 0) {
    ts.tv_sec = 0;
    ts.tv_nsec = 1;
  }
  return ts;
}

std::int64_t monotonic_us() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

long long handle_value(std::int64_t key) {
  return static_cast<long long>(
      reinterpret_cast<std::uintptr_t>(platform::handles::notification_handle(key)));
}

double ticks_to_ms(std::int64_t ticks) {
  return static_cast<double>(ticks) / static_cast<double>(clk::kTicksPerMillisecond);
}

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

std::string exit_status_json(int status) {
  JsonLine line;
  if (WIFEXITED(status)) {
    line.number("code", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    line.number("signal", WTERMSIG(status));
  }
  return line.str();
}

class Service {
 public:
  Service(std::filesystem::path folder, int ready_fd)
      : m_folder(std::move(folder)), m_ready(ready_fd) {}
  ~Service();

  int run();

 private:
  bool set_up();
  bool bind_socket();
  bool make_timer();
  bool watch(int fd);
  void signal_ready();

  // One notification on its way to being started.
  struct Firing {
    notify::Notification n;
    std::int64_t due = 0;  // host instant
    bool late = false;     // already past when the service looked
    std::optional<std::string> host_path;
    std::int64_t prepared = 0;    // ticks the preparation took
    std::int64_t woke_ahead = 0;  // ticks between the plan's start and the due instant
    std::int64_t fired_at = 0;
    bool withdrawn = false;  // removed or replaced while it waited for its instant
    std::optional<platform::process::Child> child;
    DWORD error = 0;
    std::string detail;
  };

  // Settles the claims a killed service left unconfirmed, before the first plan.
  void recover();
  void replan();
  // Resolves the program and claims n (committed), waking a suspended device. Null when the
  // claim did not happen (not pending, gone, or the database failed).
  std::optional<Firing> prepare(const notify::Notification& n, std::int64_t due, bool late);
  // Waits for the due instant unless late, then starts the program (no database write).
  void launch(Firing& f);
  // Confirms the claim with the start, the failure to start or the withdrawal as its log record.
  void record(const Firing& f);
  void confirm(std::int64_t key, std::string_view kind, const std::string& fields);
  void arm(std::int64_t host_instant);
  void disarm();
  void reap();
  void drain_socket();
  bool time_zone_changed();
  void log(std::string_view kind, const std::string& fields);
  void complain(const std::string& what);

  std::filesystem::path m_folder;
  UniqueFd m_ready;
  UniqueFd m_lock;
  UniqueFd m_socket;
  UniqueFd m_signals;
  UniqueFd m_inotify;
  UniqueFd m_timer;
  UniqueFd m_epoll;
  std::filesystem::path m_socket_path;
  const char* m_timer_clock = "CLOCK_REALTIME";
  notify::Database* m_db = nullptr;
  sigset_t m_old_mask{};
  bool m_masked = false;

  std::int64_t m_lead = kMinLead;
  std::int64_t m_looked = 0;  // when the current round of planning began
  std::int64_t m_prep_peak = 0;
  ReplanStats m_replans;
  std::int64_t m_fired = 0;

  struct Running {
    std::int64_t key;
    std::u16string application;
    std::int64_t started_us;
  };
  std::map<pid_t, Running> m_running;
};

Service::~Service() {
  if (m_socket && !m_socket_path.empty()) ::unlink(m_socket_path.c_str());
  if (m_masked) ::sigprocmask(SIG_SETMASK, &m_old_mask, nullptr);
}

void Service::confirm(std::int64_t key, std::string_view kind, const std::string& fields) {
  if (!m_db->confirm(key, kind, fields))
    complain("cannot confirm a start: " + platform::describe_last_error());
}

void Service::complain(const std::string& what) {
  std::fprintf(stderr, "morrowset-device serve: %s\n", what.c_str());
}

void Service::log(std::string_view kind, const std::string& fields) {
  if (m_db && !m_db->log(kind, fields))
    complain("cannot write the event log: " + platform::describe_last_error());
}

bool Service::bind_socket() {
  m_socket_path = m_folder / platform::device::kServiceSocketName;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = m_socket_path.string();
  if (path.size() >= sizeof address.sun_path) {
    complain("the device folder's path is too long for a socket: " + path);
    m_socket_path.clear();
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // Only the lock holder gets here, so whatever socket file exists is a dead service's.
  ::unlink(path.c_str());
  m_socket.reset(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!m_socket ||
      ::bind(m_socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    complain("cannot bind " + path + ": " + std::strerror(errno));
    m_socket.reset();
    m_socket_path.clear();
    return false;
  }
  return true;
}

bool Service::make_timer() {
  m_timer.reset(::timerfd_create(CLOCK_REALTIME_ALARM, TFD_NONBLOCK | TFD_CLOEXEC));
  if (m_timer) {
    m_timer_clock = "CLOCK_REALTIME_ALARM";
    return true;
  }
  // Waking a suspended host needs CAP_WAKE_ALARM; without it the service fires once the host runs.
  if (errno != EPERM && errno != EINVAL) {
    complain(std::string("cannot create a timer: ") + std::strerror(errno));
    return false;
  }
  m_timer.reset(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!m_timer) {
    complain(std::string("cannot create a timer: ") + std::strerror(errno));
    return false;
  }
  return true;
}

bool Service::watch(int fd) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
    complain(std::string("cannot watch a descriptor: ") + std::strerror(errno));
    return false;
  }
  return true;
}

bool Service::set_up() {
  AcquiredLock lock = acquire_service_lock(m_folder);
  if (lock.held_by) {
    complain("a service already runs for " + m_folder.string() +
             (*lock.held_by > 0 ? " (pid " + std::to_string(*lock.held_by) + ")" : std::string()));
    return false;
  }
  if (!lock.fd) {
    complain(lock.error);
    return false;
  }
  m_lock = std::move(lock.fd);
  if (!bind_socket()) return false;

  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&signals, s);
  if (::sigprocmask(SIG_BLOCK, &signals, &m_old_mask) != 0) {
    complain(std::string("cannot block signals: ") + std::strerror(errno));
    return false;
  }
  m_masked = true;
  m_signals.reset(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!m_signals) {
    complain(std::string("cannot receive signals: ") + std::strerror(errno));
    return false;
  }
  if (!make_timer()) return false;
  m_epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!m_epoll) {
    complain(std::string("cannot create an epoll instance: ") + std::strerror(errno));
    return false;
  }
  if (!watch(m_socket.get()) || !watch(m_signals.get()) || !watch(m_timer.get())) return false;

  // A time-zone change replaces /etc/localtime, usually by renaming a new link over it.
  m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (m_inotify && ::inotify_add_watch(m_inotify.get(), "/etc",
                                       IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) >= 0) {
    if (!watch(m_inotify.get())) return false;
  } else {
    complain(std::string("time-zone changes go unnoticed: cannot watch /etc: ") +
             std::strerror(errno));
    m_inotify.reset();
  }

  m_db = notify::shared();
  if (!m_db) {
    complain(platform::describe_last_error());
    return false;
  }
  log("service", JsonLine()
                     .host_text("event", "start")
                     .number("pid", ::getpid())
                     .host_text("timer", m_timer_clock)
                     .str());
  recover();
  return true;
}

// A claim is started only once the host clock has reached the due instant recorded with it
// (launch sleeps until then; a late one was past it already). So a claim whose recorded due is
// still ahead was certainly not started, and fires again, once. Any other may have started
// just before the kill: it is confirmed and not fired again, and the log says it may be lost.
// The recorded due decides, not one computed now: a device clock set between a start and this
// recovery would move a computed due ahead of now, and a started claim would fire twice. Only
// the host clock stepping back across a kill could still repeat one. A claim with no recorded
// due (made before the database kept it with the claim, its record since gone from the log)
// counts as possibly started.
void Service::recover() {
  const auto claims = m_db->claimed();
  if (!claims) {
    complain("cannot read the unconfirmed claims: " + platform::describe_last_error());
    return;
  }
  const std::int64_t now = clk::host_now();
  for (const notify::Database::Claim& c : *claims) {
    const std::string fields = JsonLine()
                                   .number("handle", handle_value(c.n.key))
                                   .host_text("due", format_wall_time(c.n.start))
                                   .str();
    if (c.due && *c.due > now) {
      if (!m_db->release(c.n.key, "reclaimed", fields))
        complain("cannot release a claim: " + platform::describe_last_error());
    } else {
      confirm(c.n.key, "unconfirmed", fields);
    }
  }
}

void Service::signal_ready() {
  if (!m_ready) return;
  const char byte = 'r';
  (void)!::write(m_ready.get(), &byte, 1);
  m_ready.reset();
}

void Service::arm(std::int64_t host_instant) {
  itimerspec setting{};
  setting.it_value = to_timespec(host_instant);
  if (::timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &setting,
                        nullptr) != 0)
    complain(std::string("cannot arm the timer: ") + std::strerror(errno));
}

void Service::disarm() {
  itimerspec setting{};
  (void)::timerfd_settime(m_timer.get(), 0, &setting, nullptr);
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
      complain("cannot read the device clock: " + platform::describe_last_error());
      arm(clk::host_now() + kRetryAfter);
      return;
    }
    m_looked = clk::host_now();
    std::vector<Firing> started;
    std::int64_t refused_key = 0;
    for (;;) {
      const auto next = m_db->earliest_pending();
      if (!next.read) {
        complain("cannot read the notifications: " + platform::describe_last_error());
        arm(clk::host_now() + kRetryAfter);
        break;
      }
      if (!next.next) {
        if (started.empty()) disarm();
        break;
      }
      const notify::Notification& n = *next.next;
      const auto local = clk::from_local(n.start);
      std::optional<Firing> firing;
      if (local) {
        const std::int64_t due = *local - *offset;
        if (due - clk::host_now() > m_lead) {
          if (started.empty()) arm(due - m_lead);
          break;
        }
        firing = prepare(n, due, due < m_looked);
        if (firing) {
          launch(*firing);
          started.push_back(std::move(*firing));
          continue;
        }
      } else if (m_db->claim(n.key, clk::host_now())) {
        // The database validates start times, so this is a record written by something else.
        confirm(n.key, "skip",
                JsonLine()
                    .number("handle", handle_value(n.key))
                    .host_text("reason", "invalid start time")
                    .str());
        continue;
      }
      // The same notification again means its claim does not stick: try later, not in a loop.
      if (refused_key == n.key) {
        complain("cannot claim a notification: " + platform::describe_last_error());
        arm(clk::host_now() + kRetryAfter);
        break;
      }
      refused_key = n.key;
    }
    if (started.empty()) break;
    fired = true;
    for (const Firing& f : started) record(f);
  }
  if (!fired) m_replans.add(monotonic_us() - began_us);
}

std::optional<Service::Firing> Service::prepare(const notify::Notification& n, std::int64_t due,
                                                bool late) {
  const std::int64_t began = clk::host_now();
  Firing f;
  f.n = n;
  f.due = due;
  f.late = late;
  // Resolved before the claim, so that little stands between the claim and the start.
  f.host_path = platform::paths::resolve_program(n.application);
  if (!f.host_path) {
    f.error = GetLastError();
    f.detail = platform::describe_last_error();
  }
  if (!m_db->claim(n.key, due)) return std::nullopt;
  ++m_fired;
  const auto power = platform::device::power_state();
  if (power && *power == notify::PowerState::suspended)
    (void)platform::device::set_power_state(notify::PowerState::unattended, "notification");

  // The lead before the next start time follows how long this preparation took.
  f.prepared = clk::host_now() - began;
  f.woke_ahead = due - m_looked;
  m_prep_peak = std::max(f.prepared, m_prep_peak * 49 / 50);
  m_lead = std::clamp(m_prep_peak * 2 + 2 * clk::kTicksPerMillisecond, kMinLead, kMaxLead);
  return f;
}

void Service::launch(Firing& f) {
  if (!f.host_path) {
    f.fired_at = clk::host_now();
    return;
  }
  if (!f.late) {
    const timespec at = to_timespec(f.due);
    // Timer slack would add tens of microseconds to this one sleep; children get the default back.
    (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
    (void)::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
    // Removed or replaced (a replacement is pending again) during the lead: not to be started.
    // A read costs tens of microseconds; only an unknown handle, not a read failure, withdraws.
    const auto now = m_db->get(f.n.key);
    if (now ? !now->claimed : GetLastError() == ERROR_INVALID_HANDLE) {
      f.withdrawn = true;
      return;
    }
  }
  std::vector<std::string> argv{*f.host_path};
  if (f.n.has_arguments) argv.push_back(platform::text::to_host(f.n.arguments));
  f.fired_at = clk::host_now();
  f.child = platform::process::spawn(*f.host_path, argv);
  if (f.child) {
    if (f.child->pidfd >= 0) ::close(f.child->pidfd);
    m_running[f.child->pid] = Running{f.n.key, f.n.application, monotonic_us()};
  } else {
    f.error = GetLastError();
    f.detail = platform::describe_last_error();
  }
}

void Service::record(const Firing& f) {
  if (f.withdrawn) {
    confirm(f.n.key, "withdrawn",
            JsonLine()
                .number("handle", handle_value(f.n.key))
                .host_text("due", format_wall_time(f.n.start))
                .str());
    return;
  }
  JsonLine fields;
  fields.number("handle", handle_value(f.n.key))
      .text("application", f.n.application)
      .host_text("due", format_wall_time(f.n.start))
      .real("lateness_ms", ticks_to_ms(f.fired_at - f.due))
      .boolean("late", f.late)
      .real("woke_ahead_ms", ticks_to_ms(f.woke_ahead))
      .real("prepared_ms", ticks_to_ms(f.prepared));
  if (f.child) {
    fields.number("pid", f.child->pid);
    confirm(f.n.key, "start", fields.str());
  } else {
    fields.number("error", f.error).host_text("detail", f.detail);
    confirm(f.n.key, "start-failed", fields.str());
  }
}

void Service::reap() {
  for (;;) {
    int status = 0;
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    const auto it = m_running.find(pid);
    if (it == m_running.end()) continue;
    const double duration_ms = static_cast<double>(monotonic_us() - it->second.started_us) / 1000.0;
    log("exit", JsonLine()
                    .number("handle", handle_value(it->second.key))
                    .text("application", it->second.application)
                    .number("pid", pid)
                    .raw("status", exit_status_json(status))
                    .real("duration_ms", duration_ms)
                    .str());
    m_running.erase(it);
  }
}

void Service::drain_socket() {
  char buffer[256];
  while (::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
  }
}

bool Service::time_zone_changed() {
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (;;) {
    const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
    if (n <= 0) return changed;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if (event->len > 0 && std::strcmp(event->name, "localtime") == 0) changed = true;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

int Service::run() {
  if (!set_up()) return 1;
  // Ready once listening with the database open: a first plan with many missed notifications
  // to fire takes as long as it takes, and datagrams meanwhile wait in the socket.
  signal_ready();
  replan();
  for (;;) {
    epoll_event events[8];
    const int count = ::epoll_wait(m_epoll.get(), events, 8, -1);
    if (count < 0) {
      if (errno == EINTR) continue;
      complain(std::string("cannot wait: ") + std::strerror(errno));
      return 1;
    }
    bool again = false;
    bool stop = false;
    for (int i = 0; i < count; ++i) {
      const int fd = events[i].data.fd;
      if (fd == m_timer.get()) {
        std::uint64_t expirations = 0;
        // ECANCELED: the host clock was set, so every planned instant may have moved.
        (void)!::read(fd, &expirations, sizeof expirations);
        again = true;
      } else if (fd == m_socket.get()) {
        drain_socket();
        again = true;
      } else if (m_inotify && fd == m_inotify.get()) {
        if (time_zone_changed()) {
          reload_time_zone();
          log("timezone", "{}");
          again = true;
        }
      } else if (fd == m_signals.get()) {
        signalfd_siginfo info{};
        while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
          if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) stop = true;
          if (info.ssi_signo == SIGHUP) again = true;
          if (info.ssi_signo == SIGCHLD) reap();
        }
      }
    }
    if (stop) break;
    if (again) replan();
  }
  reap();
  log("service", JsonLine()
                     .host_text("event", "stop")
                     .number("pid", ::getpid())
                     .number("fired", m_fired)
                     .number("replans", m_replans.count())
                     .number("replan_median_us", m_replans.quantile(0.5))
                     .number("replan_p99_us", m_replans.quantile(0.99))
                     .number("replan_max_us", m_replans.max())
                     .str());
  return 0;
}

}  // namespace

int serve_notifications(const std::filesystem::path& folder, int ready_fd) {
  Service service(folder, ready_fd);
  return service.run();
}

}  // namespace device_tool
