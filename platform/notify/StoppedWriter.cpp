// The command mark and the end of a stopped command.
#include "platform/notify/StoppedWriter.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "platform/host/ProcessStat.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/DeviceDirectory.h"

namespace platform::notify {
namespace {

// The process's one descriptor of the folder's command lock file, opened on first use.
int mark_file(const std::filesystem::path& folder) {
  static std::filesystem::path opened_for;
  static int fd = -1;
  if (fd >= 0 && opened_for == folder) return fd;
  const int fresh =
      ::open((folder / kCommandLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fresh < 0) return -1;
  // This process holds no lock on the old one: a mark ends before the folder can change.
  if (fd >= 0) ::close(fd);
  fd = fresh;
  opened_for = folder;
  return fd;
}

bool set_lock(int fd, short type, pid_t at) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = at;
  lock.l_len = 1;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// The pid of the marked process, or 0.
pid_t marked(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (::fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type == F_UNLCK) return 0;
  return lock.l_pid;
}

// T (stopped by a signal) or t (stopped by a tracer), the state in /proc/<pid>/stat.
bool is_stopped(pid_t pid) {
  const std::optional<std::string> fields = host::process_stat_fields(pid);
  if (!fields || fields->size() < 2) return false;
  const char state = (*fields)[1];
  return state == 'T' || state == 't';
}

}  // namespace

CommandMark::CommandMark(const std::filesystem::path& folder) {
  const int fd = mark_file(folder);
  if (fd >= 0 && set_lock(fd, F_WRLCK, ::getpid())) m_fd = fd;
}

CommandMark::~CommandMark() {
  if (m_fd >= 0) (void)set_lock(m_fd, F_UNLCK, ::getpid());
}

bool end_stopped_command(const std::filesystem::path& folder) {
  const int fd = mark_file(folder);
  if (fd < 0) return false;
  const pid_t pid = marked(fd);
  if (pid <= 0 || pid == ::getpid() || !is_stopped(pid)) return false;
  // Through a pidfd, and only while the pid still holds the mark: never another process that
  // took the number since.
  const host::UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!process || marked(fd) != pid || !is_stopped(pid)) return false;
  if (::syscall(SYS_pidfd_send_signal, process.get(), SIGKILL, nullptr, 0) != 0) return false;
  std::fprintf(stderr,
               "morrowset: ended process %d: it was stopped while it held the notification "
               "database's write lock for a dialog command, whose changes are dropped\n",
               static_cast<int>(pid));
  return true;
}

}  // namespace platform::notify
