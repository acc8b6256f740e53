// Finding the holders of a lock file through /proc, and ending the stranded ones.
#include "platform/host/StrandedHolders.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/host/ProcessStat.h"
#include "platform/host/UniqueFd.h"

namespace platform::host {
namespace {

bool same_file(const std::string& path, const struct stat& other) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && info.st_dev == other.st_dev &&
         info.st_ino == other.st_ino;
}

// Whether the descriptor's description holds an exclusive flock it did not take itself: its
// fdinfo line reads "lock:\t1: FLOCK  ADVISORY  WRITE <taker> ...", the taker being the process
// that locked (0 when it is gone and this namespace cannot name it).
bool holds_inherited_lock(const std::string& fdinfo, pid_t holder, pid_t gone) {
  std::ifstream in(fdinfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("lock:", 0) != 0) continue;
    std::istringstream fields(line.substr(5));
    std::string number, kind, mode, access;
    long taker = -1;
    if (!(fields >> number >> kind >> mode >> access >> taker)) continue;
    if (kind == "FLOCK" && access == "WRITE" && taker != holder && (taker == gone || taker == 0))
      return true;
  }
  return false;
}

bool stopped(pid_t pid) {
  const auto fields = process_stat_fields(pid);
  return fields && fields->size() > 1 && (*fields)[1] == 'T';
}

}  // namespace

int end_stranded_holders(const std::filesystem::path& lock_file, pid_t gone) {
  struct stat lock {};
  struct stat exe {};
  if (::stat(lock_file.c_str(), &lock) != 0 || ::stat("/proc/self/exe", &exe) != 0) return 0;
  int ended = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    char* end = nullptr;
    const std::string name = entry.path().filename().string();
    const long number = std::strtol(name.c_str(), &end, 10);
    if (end == name.c_str() || *end != '\0' || number <= 0) continue;
    const auto pid = static_cast<pid_t>(number);
    if (pid == gone || pid == ::getpid()) continue;
    // Held from here, so that the checks and the kill are of one process whatever pids do.
    const UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!pidfd) continue;
    const std::string proc = "/proc/" + name;
    struct stat owner {};
    if (::stat(proc.c_str(), &owner) != 0 || owner.st_uid != ::getuid()) continue;
    // Stopped, it cannot close the descriptor and go on to its word between these checks and
    // the kill; a running one lets the lock go by itself.
    if (!stopped(pid) || !same_file(proc + "/exe", exe)) continue;
    bool stranded = false;
    std::error_code fd_error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", fd_error)) {
      if (same_file(fd.path().string(), lock) &&
          holds_inherited_lock(proc + "/fdinfo/" + fd.path().filename().string(), pid, gone)) {
        stranded = true;
        break;
      }
    }
    if (stranded && ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0U) == 0)
      ++ended;
  }
  return ended;
}

}  // namespace platform::host
