// posix_spawn with the device's rules for a started program, and a pidfd to follow it by.
#include "platform/host/ProgramSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/host/ErrnoCode.h"
#include "platform/host/UniqueFd.h"

extern char** environ;

namespace platform::host {
namespace {

constexpr std::string_view kDeviceVariable = "MORROWSET_DEVICE=";

class SpawnSetup {
 public:
  SpawnSetup() {
    m_actions_error = ::posix_spawn_file_actions_init(&m_actions);
    m_attributes_error = ::posix_spawnattr_init(&m_attributes);
  }
  ~SpawnSetup() {
    if (m_attributes_error == 0) ::posix_spawnattr_destroy(&m_attributes);
    if (m_actions_error == 0) ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or the error number of the first step that failed.
  int prepare(const SpawnRequest& request, int passed) {
    if (m_actions_error != 0) return m_actions_error;
    if (m_attributes_error != 0) return m_attributes_error;
    if (int e = ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                   0)) {
      return e;
    }
    // Copied before the files below are opened and the passed descriptor placed, which may
    // take the numbers these have now.
    for (const auto& [from, to] : {std::pair{request.stdout_fd, STDOUT_FILENO},
                                  std::pair{request.stderr_fd, STDERR_FILENO}}) {
      if (from < 0) continue;
      if (int e = ::posix_spawn_file_actions_adddup2(&m_actions, from, to)) return e;
    }
    if (request.quiet_stdout && request.stdout_fd < 0) {
      if (int e = ::posix_spawn_file_actions_addopen(&m_actions, STDOUT_FILENO, "/dev/null",
                                                     O_WRONLY, 0)) {
        return e;
      }
    }
    if (request.stderr_file && request.stderr_fd < 0) {
      if (int e = ::posix_spawn_file_actions_addopen(
              &m_actions, STDERR_FILENO, request.stderr_file->c_str(),
              O_WRONLY | O_CREAT | (request.stderr_append ? O_APPEND : O_TRUNC), 0600)) {
        return e;
      }
    }
    int keep = STDERR_FILENO;
    if (passed >= 0) {
      if (int e = ::posix_spawn_file_actions_adddup2(&m_actions, passed, kPassedFd)) return e;
      keep = kPassedFd;
    }
    if (int e = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, keep + 1)) return e;
    // A caller that blocks or ignores signals (the service handles its own through a signalfd)
    // must not hand that to the program it starts.
    sigset_t none;
    sigset_t all;
    ::sigemptyset(&none);
    ::sigfillset(&all);
    if (int e = ::posix_spawnattr_setsigmask(&m_attributes, &none)) return e;
    if (int e = ::posix_spawnattr_setsigdefault(&m_attributes, &all)) return e;
    const int flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    return ::posix_spawnattr_setflags(&m_attributes, static_cast<short>(flags));
  }

  const posix_spawn_file_actions_t* actions() const { return &m_actions; }
  const posix_spawnattr_t* attributes() const { return &m_attributes; }

 private:
  posix_spawn_file_actions_t m_actions{};
  posix_spawnattr_t m_attributes{};
  int m_actions_error = 0;
  int m_attributes_error = 0;
};

// The caller's environment (or the request's own) with MORROWSET_DEVICE naming the folder. Only
// an array of pointers is built, and none when the caller's environment already says so.
class Environment {
 public:
  explicit Environment(const SpawnRequest& request) {
    std::vector<char*> own;
    char* const* base = environ;
    if (request.environment) {
      for (const std::string& entry : *request.environment)
        own.push_back(const_cast<char*>(entry.c_str()));
      own.push_back(nullptr);
      base = own.data();
    }
    if (!request.device_folder) {
      m_pointers = std::move(own);
      return;
    }
    m_entry = std::string(kDeviceVariable) + request.device_folder->string();
    std::size_t count = 0;
    std::size_t matching = 0;
    bool other = false;
    for (char* const* e = base; *e != nullptr; ++e, ++count) {
      if (std::strncmp(*e, kDeviceVariable.data(), kDeviceVariable.size()) != 0) continue;
      if (m_entry == *e) {
        ++matching;
      } else {
        other = true;
      }
    }
    if (matching == 1 && !other) {
      m_pointers = std::move(own);
      return;
    }
    m_pointers.clear();
    m_pointers.reserve(count + 2);
    for (char* const* e = base; *e != nullptr; ++e) {
      if (std::strncmp(*e, kDeviceVariable.data(), kDeviceVariable.size()) != 0) {
        m_pointers.push_back(*e);
      }
    }
    m_pointers.push_back(m_entry.data());
    m_pointers.push_back(nullptr);
  }

  char* const* get() const { return m_pointers.empty() ? environ : m_pointers.data(); }

 private:
  std::string m_entry;
  std::vector<char*> m_pointers;
};

std::nullopt_t refuse(const std::string& program, const char* what, int error) {
  fail_from_errno(error, std::string(what) + " \"" + program + "\"");
  return std::nullopt;
}

}  // namespace

std::optional<Child> spawn_program(const SpawnRequest& request) {
  // A passed descriptor at or below its target number is first copied above it: the actions
  // that set up 0-2 would replace one of those before it is copied, and dup2 onto itself keeps
  // close-on-exec in C libraries older than glibc 2.29.
  UniqueFd moved;
  int passed = request.pass_fd;
  if (passed >= 0 && passed <= kPassedFd) {
    moved.reset(::fcntl(passed, F_DUPFD_CLOEXEC, kPassedFd + 1));
    if (!moved) return refuse(request.program, "cannot start", errno);
    passed = moved.get();
  }
  SpawnSetup setup;
  if (const int error = setup.prepare(request, passed)) {
    return refuse(request.program, "cannot start", error);
  }
  std::vector<char*> arguments;
  arguments.reserve(request.argv.size() + 1);
  for (const std::string& argument : request.argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  const Environment environment(request);

  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, request.program.c_str(), setup.actions(),
                                      setup.attributes(), arguments.data(), environment.get())) {
    return refuse(request.program, "cannot start", error);
  }
  // Until it is reaped the child stays a zombie at worst, so its pid cannot name another process.
  const auto pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int error = errno;
    // A program we could not follow would be left to run unseen; it is stopped instead.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return refuse(request.program, "cannot follow", error);
  }
  return Child{pid, pidfd};
}

std::vector<std::string> program_environment(const SpawnRequest& request) {
  const Environment environment(request);
  std::vector<std::string> entries;
  for (char* const* e = environment.get(); *e != nullptr; ++e) entries.emplace_back(*e);
  return entries;
}

}  // namespace platform::host
