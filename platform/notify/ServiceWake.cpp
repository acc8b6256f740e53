// Waking the device service: a datagram when it runs, `morrowset-device start` when none does.
#include "platform/notify/ServiceWake.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "winerror.h"

extern char** environ;

namespace platform::notify {
namespace {

constexpr const char* kToolName = "morrowset-device";
// `start` returns once the service is ready; this only guards against a tool that hangs.
constexpr int kStartTimeoutMs = 60'000;

class Fd {
 public:
  explicit Fd(int fd = -1) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }
  void reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

// The socket's address; a folder too long for sun_path is reached through a descriptor for it.
bool send_datagram(const std::filesystem::path& folder) {
  Fd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (sock.get() < 0) return false;
  Fd folder_fd;
  std::string path = (folder / device::kServiceSocketName).string();
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    folder_fd.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder_fd.get() < 0) return false;
    path = "/proc/self/fd/" + std::to_string(folder_fd.get()) + "/" + device::kServiceSocketName;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const char byte = 1;
  const ssize_t sent = ::sendto(sock.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&address), sizeof address);
  // A full queue means wake-ups are already waiting to be read; one more adds nothing.
  return sent == 1 || errno == EAGAIN;
}

// True while a service holds the folder's lock. The probe takes a shared lock for an instant.
bool service_running(const std::filesystem::path& folder) {
  Fd fd(::open((folder / device::kServiceLockName).c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return false;
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) {
    ::flock(fd.get(), LOCK_UN);
    return false;
  }
  return errno == EWOULDBLOCK;
}

bool is_executable(const std::filesystem::path& file) {
  std::error_code ec;
  return ::access(file.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(file, ec);
}

std::optional<std::string> find_tool() {
  if (const char* tool = std::getenv("MORROWSET_DEVICE_TOOL"); tool != nullptr && *tool != '\0') {
    return std::string(tool);
  }
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = self.parent_path() / kToolName;
    if (is_executable(beside)) return beside.string();
  }
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest = path;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
      if (dir.empty()) continue;
      const auto candidate = std::filesystem::path(dir) / kToolName;
      if (is_executable(candidate)) return candidate.string();
    }
  }
  return std::nullopt;
}

// Runs `tool start` with the service's folder named and waits for it to finish.
bool run_start(const std::string& tool, const std::filesystem::path& folder) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);

  // The tool gets our environment, with MORROWSET_DEVICE naming exactly this folder.
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "MORROWSET_DEVICE=", 17) != 0) environment.emplace_back(*e);
  }
  environment.push_back("MORROWSET_DEVICE=" + folder.string());
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string tool_arg = tool;
  std::string start_arg = "start";
  char* argv[] = {tool_arg.data(), start_arg.data(), nullptr};

  pid_t pid = 0;
  // Without a slash the tool is looked up in PATH, as a shell would; no shell is involved.
  const bool in_path = tool.find('/') == std::string::npos;
  const int rc = in_path ? ::posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv, envp.data())
                         : ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    fail(rc == ENOENT ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED,
         "cannot run the device tool " + tool + ": " + std::strerror(rc));
    return false;
  }

  Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (pidfd.get() >= 0) {
    pollfd wait_for{pidfd.get(), POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&wait_for, 1, kStartTimeoutMs);
    } while (ready < 0 && errno == EINTR);
    if (ready == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      fail(ERROR_BUSY,
           tool + " start did not finish within " + std::to_string(kStartTimeoutMs / 1000) + " s");
      return false;
    }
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
  const std::string how = WIFEXITED(status)
                              ? "exited with status " + std::to_string(WEXITSTATUS(status))
                              : "was ended by signal " + std::to_string(WTERMSIG(status));
  fail(ERROR_NOT_SUPPORTED, "the device service for " + folder.string() +
                                " could not be started (" + tool + " start " + how + ")");
  return false;
}

}  // namespace

bool wake_service_at(const std::filesystem::path& folder) {
  if (send_datagram(folder)) return true;
  // Holding the lock but not yet reading its socket, a starting service reads the database
  // after binding the socket, so it sees every change made before.
  if (service_running(folder)) return true;
  const std::optional<std::string> tool = find_tool();
  if (!tool) {
    fail(ERROR_FILE_NOT_FOUND, std::string("cannot find the device tool ") + kToolName +
                                   " (beside this program, in PATH, or in MORROWSET_DEVICE_TOOL)");
    return false;
  }
  return run_start(*tool, folder);
}

bool wake_service() {
  const std::optional<std::filesystem::path> folder = device::directory();
  if (!folder) return false;
  return wake_service_at(*folder);
}

}  // namespace platform::notify
