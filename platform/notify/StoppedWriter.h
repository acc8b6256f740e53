// A dialog command holds the database's write lock from its first notification call to its end,
// a few milliseconds. Stopped meanwhile (SIGSTOP, a debugger), it would hold the lock against
// the service and every other writer for as long as it stays stopped. So a command marks itself
// while it holds the lock, and a writer that has waited long for the lock ends a marked holder
// that is stopped: the kernel releases its locks, SQLite drops its transaction, and the
// database holds what it held before that command.
#pragma once
#include <filesystem>

namespace platform::notify {

// While it lives, this process is marked as a command holding the write lock of the database
// in `folder`: a lock on the byte at its pid of the folder's command lock file, through one
// descriptor the process keeps open (closing any descriptor of a file drops the process's
// locks on it). A mark that cannot be made marks nothing; the command goes on unmarked.
class CommandMark {
 public:
  explicit CommandMark(const std::filesystem::path& folder);
  ~CommandMark();
  CommandMark(const CommandMark&) = delete;
  CommandMark& operator=(const CommandMark&) = delete;

 private:
  int m_fd = -1;
};

// Ends (SIGKILL) the process marked in `folder` when it is stopped, saying so on stderr in one
// line; true when one was ended.
bool end_stopped_command(const std::filesystem::path& folder);

}  // namespace platform::notify
