// Starting the service in the background, stopping it, and reporting on it.
#include "device/tool/ServiceControl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "device/Report.h"
#include "device/ServiceErrors.h"
#include "device/tool/Commands.h"
#include "platform/core/Error.h"
#include "platform/host/DeviceFile.h"
#include "platform/host/Programs.h"
#include "platform/host/ServiceEnvironment.h"
#include "platform/host/ServiceLock.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/system/UserUnit.h"

extern char** environ;

namespace device::tool {
namespace {

using platform::host::UniqueFd;

// The last line written from `from` on: what this start's service said, not an earlier one.
// Read through the descriptor the service was given, not the name, which may be replaced.
std::string last_line_of(int fd, std::streamoff from) {
  std::string text;
  char buffer[4096];
  for (off_t at = from;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  std::istringstream in(text);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

// The folder's lock as it is now; null after a reported line.
std::optional<platform::host::LockState> probe(const std::filesystem::path& folder) {
  const auto state =
      platform::host::probe_service_lock(folder / platform::notify::kServiceLockName);
  if (!state) (void)report(platform::last_error_detail());
  return state;
}

// The folder the user unit serves: the default one, as the user's session names it.
bool served_by_unit(const std::filesystem::path& folder) {
  const auto unit_folder = platform::notify::default_folder();
  std::error_code ec;
  return unit_folder && std::filesystem::equivalent(*unit_folder, folder, ec);
}

// Inside a systemd user session with the unit installed, the service to run is the unit's:
// supervised, logging to the journal, ended with the session. True once the unit's service
// serves the folder; otherwise (another folder, no session, no unit, a unit that did not bring
// this folder's service up) the caller starts one itself, as it would without systemd.
bool start_unit(const std::filesystem::path& folder) {
  namespace unit = platform::system::user_unit;
  if (!unit::in_user_session() || !served_by_unit(folder)) return false;
  const std::optional<bool> installed = unit::installed(kUnitName);
  if (!installed || !*installed) return false;
  if (!unit::start(kUnitName, kStartTimeout)) {
    (void)report_last_error(std::string("starting the service itself, as ") + kUnitName +
                            " did not start");
    return false;
  }
  // Ready by then (its job ends at READY=1); a manager that ends the job sooner gets the time
  // a start has.
  const auto lock = folder / platform::notify::kServiceLockName;
  constexpr std::chrono::milliseconds kPoll{10};
  for (std::chrono::milliseconds waited{0}; waited < kStartTimeout; waited += kPoll) {
    const auto state = platform::host::probe_service_lock(lock);
    if (state && state->held && !state->ending) return true;
    std::this_thread::sleep_for(kPoll);
  }
  (void)report(std::string("starting the service itself, as ") + kUnitName + " serves another folder");
  return false;
}

}  // namespace

int start_service(const std::filesystem::path& folder) {
  auto state = probe(folder);
  if (!state) return 1;
  // A service killed a moment ago is not one that runs: wait for its lock to be let go.
  if (state->held && state->ending) {
    state = platform::host::wait_out_ending_holder(folder / platform::notify::kServiceLockName,
                                                   kStartTimeout);
    if (!state) return report(platform::last_error_detail());
  }
  if (state->held && !state->ending) return 0;
  if (state->held) {
    return report("the service (pid " + std::to_string(state->pid.value_or(0)) +
                  ") is ending but still holds its lock");
  }
  if (start_unit(folder)) return 0;

  const auto exe = platform::host::own_executable();
  if (!exe) {
    return report("cannot find the device tool's own executable: " + platform::last_error_detail());
  }
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return report_errno("cannot create a pipe");
  UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);

  const std::filesystem::path errors = folder / kServiceErrorsName;
  // Each start adds to what earlier services said; the file is rotated when it is full.
  (void)rotate_when_full(errors);
  // Never through a link: what the service says goes into this folder's own file or nowhere.
  const UniqueFd errors_fd =
      platform::host::open_device_file(errors, O_RDWR | O_CREAT | O_APPEND);
  if (!errors_fd) return report(platform::last_error_detail());
  struct stat before {};
  const std::streamoff said_from =
      ::fstat(errors_fd.get(), &before) == 0 ? static_cast<std::streamoff>(before.st_size) : 0;
  platform::host::SpawnRequest request;
  request.program = *exe;
  request.argv = {*exe, "serve", "--ready-fd", std::to_string(platform::host::kPassedFd)};
  // The service must serve this very folder, however the tool found it, and runs with the same
  // few variables whoever started it: nothing of this one client reaches what it starts.
  request.device_folder = folder;
  request.environment = platform::host::service_environment(environ);
  request.quiet_stdout = true;
  request.stderr_fd = errors_fd.get();
  request.pass_fd = write_end.get();
  const std::optional<platform::host::Child> child = platform::host::spawn_program(request);
  if (!child) return report("cannot start the service: " + platform::last_error_detail());
  const pid_t pid = child->pid;
  const UniqueFd pidfd(child->pidfd);
  write_end.reset();

  pollfd waiting{read_end.get(), POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&waiting, 1, static_cast<int>(kStartTimeout.count()));
  } while (polled < 0 && errno == EINTR);
  if (polled == 0) {
    (void)report(
        "the service (pid " + std::to_string(pid) + ") did not become ready within " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStartTimeout).count()) +
        " s; see " + errors.string());
    return kStartMayWork;
  }
  char byte = 0;
  if (::read(read_end.get(), &byte, 1) == 1) return 0;

  // Closed without a word: the service ended. A service started meanwhile by someone else is fine.
  int status = 0;
  (void)::waitpid(pid, &status, 0);
  const auto now = platform::host::probe_service_lock(folder / platform::notify::kServiceLockName);
  if (now && now->held) return 0;
  const std::string why = last_line_of(errors_fd.get(), said_from);
  const std::string how =
      WIFSIGNALED(status) ? " (killed by signal " + std::to_string(WTERMSIG(status)) + ")" : "";
  (void)report("the service did not start" + how + (why.empty() ? std::string() : ": " + why));
  return WIFSIGNALED(status) ? kStartMayWork : 1;
}

int stop_service(const std::filesystem::path& folder) {
  const auto state = probe(folder);
  if (!state) return 1;
  if (!state->held) {
    std::printf("stopped\n");
    return 0;
  }
  if (!state->pid) return report("a service holds the lock but its pid is unknown");
  const pid_t pid = *state->pid;
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!pidfd) return report_errno("cannot reach the service (pid " + std::to_string(pid) + ")");
  if (::kill(pid, SIGTERM) != 0)
    return report_errno("cannot signal the service (pid " + std::to_string(pid) + ")");
  pollfd waiting{pidfd.get(), POLLIN, 0};
  int polled;
  do {
    polled = ::poll(&waiting, 1, static_cast<int>(kStopTimeout.count()));
  } while (polled < 0 && errno == EINTR);
  const auto after =
      platform::host::probe_service_lock(folder / platform::notify::kServiceLockName);
  if (polled <= 0 || !after || after->held) {
    return report(
        "the service (pid " + std::to_string(pid) + ") did not stop within " +
        std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kStopTimeout).count()) +
        " s");
  }
  std::printf("stopped\n");
  return 0;
}

int service_status(const std::filesystem::path& folder) {
  const auto state = probe(folder);
  if (!state) return 1;
  if (!state->held) {
    std::printf("stopped\n");
    print_host_power_status(folder, false);
    return 3;
  }
  if (state->pid) {
    std::printf("running (pid %d)\n", static_cast<int>(*state->pid));
  } else {
    std::printf("running\n");
  }
  print_host_power_status(folder, true);
  return 0;
}

}  // namespace device::tool
