// Starting the device service: the device tool's `start`, found and run to completion.
#include "platform/client/ServiceStart.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/host/Programs.h"
#include "platform/host/ServiceLock.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/DeviceDirectory.h"
#include "winerror.h"

namespace platform::client {
namespace {

// `start` returns once the service is ready; this only guards against a tool that hangs.
constexpr std::chrono::seconds kStartTimeout{60};

// The tool MORROWSET_DEVICE_TOOL names (a path, or a name searched in PATH), else the one
// installed beside this program, else in PATH.
std::optional<std::string> find_tool(const char* named) {
  if (named != nullptr) {
    const std::string tool = named;
    return tool.find('/') == std::string::npos ? host::search_path(tool) : tool;
  }
  return host::find_sibling(MORROWSET_SERVICE_TOOL);
}

// Runs `tool start` with the service's folder named and waits for it to finish.
bool run_start(const std::string& tool, const std::filesystem::path& folder, bool* may_work_later) {
  host::SpawnRequest request;
  request.program = tool;
  request.argv = {tool, "start"};
  request.device_folder = folder;
  request.quiet_stdout = true;
  const std::optional<host::Child> child = host::spawn_program(request);
  if (!child) return false;
  const pid_t pid = child->pid;
  const host::UniqueFd pidfd(child->pidfd);

  pollfd wait_for{pidfd.get(), POLLIN, 0};
  const auto limit = static_cast<int>(std::chrono::milliseconds(kStartTimeout).count());
  int ready = 0;
  do {
    ready = ::poll(&wait_for, 1, limit);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    // It may have ended meanwhile, which the wait reaps just the same.
    (void)::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    fail(ERROR_BUSY,
         tool + " start did not finish within " + std::to_string(kStartTimeout.count()) + " s");
    if (may_work_later != nullptr) *may_work_later = true;
    return false;
  }
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != pid) {
    // Someone else reaped it (a SIGCHLD handler); whether it worked shows in the lock.
    if (service_running(folder)) return true;
    fail(ERROR_NOT_SUPPORTED, "the device service for " + folder.string() + " did not start");
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (may_work_later != nullptr) *may_work_later = !WIFEXITED(status) || WEXITSTATUS(status) == 75;
  const std::string how = WIFEXITED(status)
                              ? "exited with status " + std::to_string(WEXITSTATUS(status))
                              : "was ended by signal " + std::to_string(WTERMSIG(status));
  fail(ERROR_NOT_SUPPORTED, "the device service for " + folder.string() +
                                " could not be started (" + tool + " start " + how + ")");
  return false;
}

}  // namespace

bool service_running(const std::filesystem::path& folder) {
  const auto state = host::probe_service_lock(folder / notify::kServiceLockName);
  return state && state->held && !state->ending;
}

bool start_service_at(const std::filesystem::path& folder, bool* may_work_later) {
  const char* named = std::getenv("MORROWSET_DEVICE_TOOL");
  if (named != nullptr && *named == '\0') named = nullptr;
  const std::optional<std::string> tool = find_tool(named);
  if (!tool) {
    fail(ERROR_FILE_NOT_FOUND, std::string("cannot find the device tool ") +
                                   (named != nullptr ? named : MORROWSET_SERVICE_TOOL) +
                                   " (beside this program, in PATH, or in MORROWSET_DEVICE_TOOL)");
    return false;
  }
  return run_start(*tool, folder, may_work_later);
}

bool ensure_service_at(const std::filesystem::path& folder) {
  bool may_work_later = false;
  if (service_running(folder) || start_service_at(folder, &may_work_later)) return true;
  // A service killed while it started is no reason to refuse: the change is made, and the
  // notification that follows it starts one again or logs that it could not.
  return may_work_later;
}

}  // namespace platform::client
