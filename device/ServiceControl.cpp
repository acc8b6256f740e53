// Starting the service in the background, stopping it, and reporting on it.
#include "device/ServiceControl.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "device/ServiceLock.h"
#include "device/UniqueFd.h"

// Runs the device tool's service commands: start the service in the background, stop it, and
// report whether it runs. Each command first asks probe_service_lock, so the lock on the folder,
// not a remembered pid, decides what is running. Starting spawns this same executable with "serve"
// and waits on a pipe for one byte that means ready. Stopping sends SIGTERM to the pid read from
// the lock, waits for that process to end, then probes again. The functions return exit codes;
// errors go to stderr and the state to stdout.
extern char** environ;

namespace device_tool {
namespace {

// The fd number the service finds its readiness pipe on.
constexpr int kReadyFd = 3;

void say(const std::string& line) { std::fprintf(stderr, "morrowset-device: %s\n", line.c_str()); }

// Call it straight after the failing call, before anything else can change errno.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Gives an empty string when the file is missing or holds only empty lines; the caller then leaves
// the reason out.
std::string last_line_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

std::optional<std::string> own_executable() {
  std::vector<char> buffer(4096);
  // readlink adds no terminating zero, so the string is built from the returned length.
  const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Keeps a pipe end away from 0-3, so that dup2 onto the ready fd always makes a fresh,
// inheritable copy.
int high_fd(int fd) {
  if (fd > kReadyFd) return fd;
  // With only 0-2 open, pipe2 returns 3 and 4: the 3 moves to 10 or above and the 4 stays. If the
  // copy fails, the original is closed all the same and the -1 is left for the caller to test.
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

}  // namespace

int start_service(const std::filesystem::path& folder) {
  std::string error;
  const auto state = probe_service_lock(folder, error);
  if (!state) {
    say(error);
    return 1;
  }
  // A service that already runs counts as success, so starting twice is harmless.
  if (state->held) return 0;

  const auto exe = own_executable();
  if (!exe) {
    say(errno_text("cannot find the device tool's own executable"));
    return 1;
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    say(errno_text("cannot create a pipe"));
    return 1;
  }
  UniqueFd read_end(high_fd(ends[0]));
  UniqueFd write_end(high_fd(ends[1]));
  if (!read_end || !write_end) {
    say(errno_text("cannot create a pipe"));
    return 1;
  }

  const std::string errors = (folder / kServiceErrorsName).string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // The file is emptied on each start, so the last line quoted after a failure does not come from
  // an earlier run.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The actions run in the order added: the copy onto fd 3 must come before the close from 4 up,
  // which also closes the original write end. Fd 3 is then the child's one write end.
  posix_spawn_file_actions_adddup2(&actions, write_end.get(), kReadyFd);
  // Whatever this tool was handed stays with it: the service lives on long after.
  posix_spawn_file_actions_addclosefrom_np(&actions, kReadyFd + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Blocked and ignored signals survive an exec. Without this reset, a tool run with SIGHUP
  // ignored or SIGTERM blocked would pass that on to the service.
  sigset_t none, all_default;
  sigemptyset(&none);
  sigemptyset(&all_default);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGPIPE}) sigaddset(&all_default, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all_default);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The service must serve this very folder, however the tool found it.
  std::vector<std::string> environment;
  // An inherited entry is dropped because getenv usually finds the first match, which would hide
  // the one appended below. The 17 characters include the "=", so longer names with the same
  // beginning are kept.
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "MORROWSET_DEVICE=", 17) != 0) environment.emplace_back(*e);
  environment.push_back("MORROWSET_DEVICE=" + folder.string());
  // Pointers are taken only once the list is complete: a later push_back could move the strings
  // and leave them dangling.
  std::vector<char*> envp;
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string arg0 = *exe, arg1 = "serve", arg2 = "--ready-fd", arg3 = std::to_string(kReadyFd);
  char* argv[] = {arg0.data(), arg1.data(), arg2.data(), arg3.data(), nullptr};

  pid_t pid = -1;
  // posix_spawn returns the error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = ::posix_spawn(&pid, exe->c_str(), &actions, &attributes, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    say("cannot start the service " + *exe + ": " + std::strerror(spawned));
    return 1;
  }
  // While this process kept a write end open, the pipe would never report its end, and a service
  // that died early would look like a slow one.
  write_end.reset();

  pollfd waiting{read_end.get(), POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&waiting, 1, kStartTimeoutMs);
  } while (polled < 0 && errno == EINTR);
  // On a timeout the spawned process is left running; only the wait is given up.
  if (polled == 0) {
    say("the service (pid " + std::to_string(pid) + ") did not become ready within " +
        std::to_string(kStartTimeoutMs / 1000) + " s; see " + errors);
    return 1;
  }
  char byte = 0;
  // One byte means ready; a read of 0 means that the last write end was closed without it.
  if (::read(read_end.get(), &byte, 1) == 1) return 0;

  // Closed without a word: the service ended. A service started meanwhile by someone else is fine.
  int status = 0;
  (void)::waitpid(pid, &status, 0);
  const auto now = probe_service_lock(folder, error);
  if (now && now->held) return 0;
  const std::string why = last_line_of(errors);
  const std::string how =
      WIFSIGNALED(status) ? " (killed by signal " + std::to_string(WTERMSIG(status)) + ")" : "";
  say("the service did not start" + how + (why.empty() ? std::string() : ": " + why));
  return 1;
}

int stop_service(const std::filesystem::path& folder) {
  std::string error;
  const auto state = probe_service_lock(folder, error);
  if (!state) {
    say(error);
    return 1;
  }
  if (!state->held) {
    std::printf("stopped\n");
    return 0;
  }
  // The lock can be held before the pid is written, so a held lock without a pid is a state of its
  // own.
  if (!state->pid) {
    say("a service holds the lock but its pid is unknown");
    return 1;
  }
  const pid_t pid = *state->pid;
  // The service is usually not a child of this process, so waitpid cannot wait for it. A pidfd
  // can: it polls readable once the process ends.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) {
    say(errno_text("cannot reach the service (pid " + std::to_string(pid) + ")"));
    return 1;
  }
  if (::kill(pid, SIGTERM) != 0) {
    say(errno_text("cannot signal the service (pid " + std::to_string(pid) + ")"));
    return 1;
  }
  pollfd waiting{pidfd.get(), POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&waiting, 1, kStopTimeoutMs);
  } while (polled < 0 && errno == EINTR);
  const auto after = probe_service_lock(folder, error);
  // Success needs both the process gone and the lock free; a service started by someone else
  // meanwhile makes this a failure too.
  if (polled <= 0 || !after || after->held) {
    say("the service (pid " + std::to_string(pid) + ") did not stop within " +
        std::to_string(kStopTimeoutMs / 1000) + " s");
    return 1;
  }
  std::printf("stopped\n");
  return 0;
}

// Returns 0 when running, 3 when stopped and 1 when the state cannot be read, so scripts can tell
// the last two apart.
int service_status(const std::filesystem::path& folder) {
  std::string error;
  const auto state = probe_service_lock(folder, error);
  if (!state) {
    say(error);
    return 1;
  }
  if (!state->held) {
    std::printf("stopped\n");
    return 3;
  }
  if (state->pid) {
    std::printf("running (pid %d)\n", static_cast<int>(*state->pid));
  } else {
    std::printf("running\n");
  }
  return 0;
}

}  // namespace device_tool
