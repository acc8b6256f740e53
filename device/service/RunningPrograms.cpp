// Reaping the service's children and the orphans it adopts, and logging how each ended.
#include "device/service/RunningPrograms.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "device/Records.h"
#include "device/Report.h"
#include "platform/core/Clocks.h"
#include "platform/host/ProcessStat.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device::service {
namespace {

namespace notify = platform::notify;

constexpr std::size_t kRememberedEnds = 4096;

std::string exit_status_json(int status) {
  notify::JsonLine line;
  if (WIFEXITED(status)) {
    line.number("code", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    line.number("signal", WTERMSIG(status));
  }
  return line.str();
}

double to_ms(std::chrono::microseconds span) { return static_cast<double>(span.count()) / 1000.0; }

// How long the (ended, not yet reaped) process has existed: its start in /proc/PID/stat, in
// clock ticks since boot, against CLOCK_BOOTTIME now. Null when it cannot be read.
std::optional<std::chrono::microseconds> lifetime(pid_t pid) {
  const std::optional<std::string> fields = platform::host::process_stat_fields(pid);
  if (!fields) return std::nullopt;
  // The start time is the 20th field after the name (field 22 of the line).
  std::size_t at = fields->find(' ');
  for (int field = 1; field < 20 && at != std::string::npos; ++field)
    at = fields->find(' ', at + 1);
  if (at == std::string::npos) return std::nullopt;
  unsigned long long start_ticks = 0;
  if (std::sscanf(fields->c_str() + at + 1, "%llu", &start_ticks) != 1) return std::nullopt;
  const long per_second = ::sysconf(_SC_CLK_TCK);
  if (per_second <= 0) return std::nullopt;
  const std::chrono::microseconds started{static_cast<std::int64_t>(start_ticks) * 1'000'000 /
                                          static_cast<std::int64_t>(per_second)};
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      platform::core::BootClock::now().time_since_epoch());
  return now >= started ? std::optional(now - started) : std::nullopt;
}

// The process's name as the kernel keeps it (15 bytes at most); empty when it cannot be read.
std::string comm_of(const std::string& pid) {
  const std::string path = "/proc/" + pid + "/comm";
  const platform::host::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  char buffer[64];
  const ssize_t n = fd ? ::read(fd.get(), buffer, sizeof buffer) : -1;
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// A child that never became a program of its own: a lead child withdrawn before its exec, or
// one that ran this tool (an orphaned start). It has this process's name; no record names it,
// and the log is not searched for one.
bool is_own_kind(pid_t pid) {
  static const std::string own = comm_of("self");
  return !own.empty() && comm_of(std::to_string(pid)) == own;
}

}  // namespace

bool RunningPrograms::become_subreaper() {
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1UL, 0UL, 0UL, 0UL) == 0) return true;
  report_errno("cannot adopt the programs its programs leave behind");
  return false;
}

ProgramOutput::Streams RunningPrograms::output_for(const notify::Notification& n,
                                                   const std::string& command) {
  if (!m_output) return {};
  return m_output->open(n, command);
}

void RunningPrograms::add(pid_t pid, std::int64_t key, std::u16string application) {
  m_running[pid] = Running{key, std::move(application), platform::core::MonotonicClock::now()};
}

void RunningPrograms::reap(notify::Database& db) {
  for (;;) {
    // Looked at before it is reaped: the process's own start time is there only until then.
    siginfo_t info{};
    if (::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == 0) return;
    const pid_t pid = info.si_pid;
    const auto it = m_running.find(pid);
    const bool unknown = it == m_running.end() && !is_own_kind(pid);
    const auto lived = unknown ? lifetime(pid) : std::nullopt;
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    if (reaped != pid) return;
    if (it != m_running.end()) {
      log_started(db, pid, it->second, status);
      m_running.erase(it);
    } else if (unknown) {
      log_left(db, pid, status, lived);
    }
  }
}

void RunningPrograms::log_started(notify::Database& db, pid_t pid, const Running& running,
                                  int status) {
  log_record(db, notify::event_kind::kExit,
             notify::JsonLine()
                 .number("handle", handle_value(running.key))
                 .text("application", running.application)
                 .number("pid", pid)
                 .raw("status", exit_status_json(status))
                 .real("duration_ms", to_ms(std::chrono::duration_cast<std::chrono::microseconds>(
                                          platform::core::MonotonicClock::now() - running.started)))
                 .str());
  // Remembered for the programs it may have left behind.
  m_ended[pid] = Ended{running.key, ++m_ends};
  m_ended_order[m_ends] = pid;
  while (m_ended_order.size() > kRememberedEnds) {
    const auto oldest = m_ended_order.begin();
    // A pid used again since is remembered under its newer place.
    if (const auto e = m_ended.find(oldest->second);
        e != m_ended.end() && e->second.order == oldest->first)
      m_ended.erase(e);
    m_ended_order.erase(oldest);
  }
}

void RunningPrograms::log_left(notify::Database& db, pid_t pid, int status,
                               std::optional<std::chrono::microseconds> lived) {
  const auto found = db.last_process_record(pid);
  if (!found) {
    (void)report_last_error("cannot tell which program ended (pid " + std::to_string(pid) + ")");
    return;
  }
  if (!*found) return;  // not a program of the device's: an orphan of one, reaped unlogged
  notify::JsonLine fields;
  if (const auto e = m_ended.find(static_cast<pid_t>((*found)->parent)); e != m_ended.end())
    fields.number("handle", handle_value(e->second.key));
  fields.number("pid", pid).number("parent", (*found)->parent);
  fields.raw("process", (*found)->record.fields).raw("status", exit_status_json(status));
  if (lived) fields.real("duration_ms", to_ms(*lived));
  log_record(db, notify::event_kind::kExit, fields.str());
}

}  // namespace device::service
