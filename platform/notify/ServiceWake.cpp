// Waking the device service: a datagram when it runs, the device tool's `start` when none does.
#include "platform/notify/ServiceWake.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/host/Programs.h"
#include "platform/host/ServiceLock.h"
#include "platform/host/Spawn.h"
#include "platform/host/UniqueFd.h"
#include "platform/host/UnixAddress.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "winerror.h"

namespace platform::notify {
namespace {

// `start` returns once the service is ready; this only guards against a tool that hangs.
constexpr int kStartTimeoutMs = 60'000;

// The socket's address; a folder too long for sun_path is reached through a descriptor for it.
bool send_datagram(const std::filesystem::path& folder) {
  host::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return false;
  host::UniqueFd folder_fd;
  std::optional<sockaddr_un> address = host::unix_address((folder / kServiceSocketName).string());
  if (!address) {
    folder_fd.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) return false;
    address = host::unix_address("/proc/self/fd/" + std::to_string(folder_fd.get()) + "/" +
                                 kServiceSocketName);
    if (!address) return false;
  }
  const char byte = 1;
  const ssize_t sent = ::sendto(sock.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  // A full queue means wake-ups are already waiting to be read; one more adds nothing.
  return sent == 1 || errno == EAGAIN;
}

// True while a service holds the folder's lock and is not on its way out. A lock that cannot be
// read counts as none.
bool service_running(const std::filesystem::path& folder) {
  const auto state = host::probe_service_lock(folder / kServiceLockName);
  return state && state->held && !state->ending;
}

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
// may_work_later, when given, is set on a failure that another try may not meet: the tool's
// `start` ending with 75 (EX_TEMPFAIL: its service was killed, or slow to come up) or by a signal.
bool run_start(const std::string& tool, const std::filesystem::path& folder,
               bool* may_work_later = nullptr) {
  host::SpawnRequest request;
  request.program = tool;
  request.argv = {tool, "start"};
  request.device_folder = folder;
  request.quiet_stdout = true;
  const std::optional<host::Child> child = host::spawn(request);
  if (!child) return false;
  const pid_t pid = child->pid;
  const host::UniqueFd pidfd(child->pidfd);

  pollfd wait_for{pidfd.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&wait_for, 1, kStartTimeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    // It may have ended meanwhile, which the wait reaps just the same.
    (void)::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    fail(ERROR_BUSY,
         tool + " start did not finish within " + std::to_string(kStartTimeoutMs / 1000) + " s");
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

// Runs the device tool's `start` for the folder.
bool start_service_at(const std::filesystem::path& folder, bool* may_work_later = nullptr) {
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

}  // namespace

bool wake_service_at(const std::filesystem::path& folder) {
  if (send_datagram(folder)) return true;
  // Holding the lock but not yet reading its socket, a starting service reads the database
  // after binding the socket, so it sees every change made before.
  if (service_running(folder)) return true;
  return start_service_at(folder);
}

bool ensure_service_at(const std::filesystem::path& folder) {
  bool may_work_later = false;
  if (service_running(folder) || start_service_at(folder, &may_work_later)) return true;
  // A service killed while it started is no reason to refuse: the change is made, and its
  // wake-up starts one again or logs that it could not.
  return may_work_later;
}

bool wake_service() {
  const std::optional<std::filesystem::path> folder = directory();
  if (!folder) return false;
  return wake_service_at(*folder);
}

}  // namespace platform::notify
