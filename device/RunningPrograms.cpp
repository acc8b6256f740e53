// Reaping the service's children and logging how each ended.
#include "device/RunningPrograms.h"

#include <sys/wait.h>

#include <ctime>

#include "device/HostInstant.h"
#include "device/Records.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device {
namespace {

namespace notify = platform::notify;

// A program that exits with 3 gives code 3, one killed by SIGKILL gives signal 9; never both
// fields.
std::string exit_status_json(int status) {
  notify::JsonLine line;
  if (WIFEXITED(status)) {
    line.number("code", WEXITSTATUS(status));
  } else if (WIFSIGNALED(status)) {
    line.number("signal", WTERMSIG(status));
  }
  return line.str();
}

}  // namespace

std::int64_t monotonic_us() { return clock_us(CLOCK_MONOTONIC); }

// Must come before the reap() that collects this pid, or the end goes unlogged. The duration
// counts from this call.
void RunningPrograms::add(pid_t pid, std::int64_t key, std::u16string application) {
  m_running[pid] = Running{key, std::move(application), monotonic_us()};
}

void RunningPrograms::reap(notify::Database& db) {
  for (;;) {
    int status = 0;
    // One SIGCHLD can stand for several ended children, so this repeats until 0 (the rest still
    // run) or -1 (none left).
    const pid_t pid = ::waitpid(-1, &status, WNOHANG);
    if (pid <= 0) return;
    const auto it = m_running.find(pid);
    // A child not added here is still reaped, so it leaves no zombie.
    if (it == m_running.end()) continue;
    const double duration_ms = static_cast<double>(monotonic_us() - it->second.started_us) / 1000.0;
    log_record(db, notify::event_kind::kExit,
               notify::JsonLine()
                   .number("handle", handle_value(it->second.key))
                   .text("application", it->second.application)
                   .number("pid", pid)
                   .raw("status", exit_status_json(status))
                   .real("duration_ms", duration_ms)
                   .str());
    // The kernel may reuse a reaped pid, and a stale entry would then claim another child's end.
    m_running.erase(it);
  }
}

}  // namespace device
