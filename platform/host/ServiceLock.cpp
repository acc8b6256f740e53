// The service lock: taking it, and looking at it from outside.
#include "platform/host/ServiceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/DeviceFile.h"
#include "platform/host/ErrnoCode.h"
#include "platform/host/ProcessStat.h"
#include "platform/host/StrandedHolders.h"

namespace platform::host {
namespace {

std::optional<pid_t> read_pid(int fd) {
  char buffer[32] = {};
  const ssize_t n = ::pread(fd, buffer, sizeof buffer - 1, 0);
  if (n <= 0) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(buffer, &end, 10);
  if (end == buffer || value <= 0) return std::nullopt;
  return static_cast<pid_t>(value);
}

// Whether the process is on its way out: gone, a zombie, or exiting (PF_EXITING in the flags of
// /proc/PID/stat), which it is from the moment a kill lands until its files are closed.
bool process_ending(pid_t pid) {
  // A process that ends meanwhile counts as gone. A file that cannot be read otherwise tells
  // nothing, and the lock is then taken at its word.
  const std::optional<std::string> fields = process_stat_fields(pid);
  if (!fields) return errno == ENOENT || errno == ESRCH;
  char state = 0;
  int parent = 0, group = 0, session = 0, tty = 0, tty_group = 0;
  unsigned flags = 0;
  if (std::sscanf(fields->c_str(), " %c %d %d %d %d %d %u", &state, &parent, &group, &session, &tty,
                  &tty_group, &flags) != 7)
    return false;
  constexpr unsigned kExiting = 0x4;
  return state == 'Z' || state == 'X' || (flags & kExiting) != 0;
}

void system_error(const std::string& what, const std::filesystem::path& path) {
  const int error = errno;
  fail_from_errno(error, what + " " + path.string());
}

}  // namespace

std::optional<LockState> probe_service_lock(const std::filesystem::path& lock_file) {
  UniqueFd fd = open_device_file(lock_file, O_RDONLY);
  if (!fd) {
    if (errno == ENOENT) return LockState{};
    return std::nullopt;
  }
  // A shared lock conflicts with the service's exclusive one, so getting it means no service.
  if (::flock(fd.get(), LOCK_SH | LOCK_NB) == 0) return LockState{};
  if (errno != EWOULDBLOCK) {
    system_error("cannot lock", lock_file);
    return std::nullopt;
  }
  const std::optional<pid_t> pid = read_pid(fd.get());
  return LockState{true, pid, pid && process_ending(*pid)};
}

std::optional<LockState> wait_out_ending_holder(const std::filesystem::path& lock_file,
                                                std::chrono::milliseconds limit) {
  std::optional<LockState> state = probe_service_lock(lock_file);
  // A millisecond a look: `waited` counts the looks.
  for (std::chrono::milliseconds waited{0}; state && state->held && state->ending && waited < limit;
       ++waited) {
    // A child the service forked may hold it on, stopped: it would never let it go.
    if (waited.count() % 50 == 0 && state->pid) (void)end_stranded_holders(lock_file, *state->pid);
    ::usleep(1000);
    state = probe_service_lock(lock_file);
  }
  return state;
}

AcquiredLock acquire_service_lock(const std::filesystem::path& lock_file) {
  AcquiredLock result;
  UniqueFd fd = open_device_file(lock_file, O_RDWR | O_CREAT);
  if (!fd) return result;
  // Someone merely looking (status, a waking client) holds the lock for an instant; a running
  // service holds it for good. A few short tries tell the two apart.
  int locked = -1;
  for (int attempt = 0; attempt < 10; ++attempt) {
    locked = ::flock(fd.get(), LOCK_EX | LOCK_NB);
    if (locked == 0 || errno != EWOULDBLOCK) break;
    ::usleep(10'000);
  }
  if (locked != 0) {
    if (errno == EWOULDBLOCK) {
      result.held_by = read_pid(fd.get()).value_or(0);
    } else {
      system_error("cannot lock", lock_file);
    }
    return result;
  }
  const std::string pid = std::to_string(::getpid()) + "\n";
  if (::ftruncate(fd.get(), 0) != 0 ||
      ::pwrite(fd.get(), pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size())) {
    system_error("cannot write", lock_file);
    return result;
  }
  result.fd = std::move(fd);
  return result;
}

}  // namespace platform::host
