// posix_spawn with the device's rules for a started program, and a pidfd to follow it by.
#include "platform/system/Spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/system/ErrnoCode.h"

extern char** environ;

namespace platform::process {
namespace {

constexpr std::string_view kDeviceVariable = "MORROWSET_DEVICE=";

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&m_actions);
    ::posix_spawnattr_init(&m_attributes);
  }
  ~SpawnSetup() {
    ::posix_spawnattr_destroy(&m_attributes);
    ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or the error number.
  int prepare() {
    if (int e = ::posix_spawn_file_actions_addopen(&m_actions, STDIN_FILENO, "/dev/null",
                                                   O_RDONLY, 0)) {
      return e;
    }
    if (int e = ::posix_spawn_file_actions_addclosefrom_np(&m_actions, STDERR_FILENO + 1)) {
      return e;
    }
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
};

// The caller's environment with MORROWSET_DEVICE naming the device folder. Only an array of
// pointers is built, and none when the caller's environment already says so.
class Environment {
 public:
  Environment() {
    const std::optional<std::filesystem::path> folder = device::directory();
    // Without a usable folder the program inherits the caller's setting and meets the same fault.
    if (!folder) return;
    m_entry = std::string(kDeviceVariable) + folder->string();
    std::size_t count = 0;
    std::size_t matching = 0;
    bool other = false;
    for (char** e = environ; *e != nullptr; ++e, ++count) {
      if (std::strncmp(*e, kDeviceVariable.data(), kDeviceVariable.size()) != 0) continue;
      if (m_entry == *e) {
        ++matching;
      } else {
        other = true;
      }
    }
    if (matching == 1 && !other) return;
    m_pointers.reserve(count + 2);
    for (char** e = environ; *e != nullptr; ++e) {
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

std::string cannot_start(const std::string& host_path, int error) {
  return "cannot start \"" + host_path + "\": " + std::generic_category().message(error);
}

}  // namespace

std::optional<Child> spawn(const std::string& host_path, const std::vector<std::string>& argv) {
  SpawnSetup setup;
  if (const int error = setup.prepare()) {
    fail(system::error_from_errno(error), cannot_start(host_path, error));
    return std::nullopt;
  }
  std::vector<char*> arguments;
  arguments.reserve(argv.size() + 1);
  for (const std::string& argument : argv) arguments.push_back(const_cast<char*>(argument.c_str()));
  arguments.push_back(nullptr);
  const Environment environment;

  pid_t pid = -1;
  if (const int error = ::posix_spawn(&pid, host_path.c_str(), setup.actions(),
                                      setup.attributes(), arguments.data(), environment.get())) {
    fail(system::error_from_errno(error), cannot_start(host_path, error));
    return std::nullopt;
  }
  // Until it is reaped the child stays a zombie at worst, so its pid cannot name another process.
  const auto pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int error = errno;
    // A program we could not follow would be left to run unseen; it is stopped instead.
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    fail(system::error_from_errno(error),
         "cannot follow \"" + host_path + "\": " + std::generic_category().message(error));
    return std::nullopt;
  }
  return Child{pid, pidfd};
}

}  // namespace platform::process
