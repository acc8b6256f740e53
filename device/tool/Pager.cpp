// Started with posix_spawn, so nothing of this process (its database, its locks) runs in a child
// that is not the pager yet.
#include "device/tool/Pager.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/UniqueFd.h"

extern char** environ;

namespace device::tool {

Pager::Pager() {
  if (::isatty(STDOUT_FILENO) == 0) return;
  const char* configured = std::getenv("PAGER");
  if (configured != nullptr &&
      (std::string(configured).empty() || std::string(configured) == "cat"))
    return;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;  // the output then goes to the terminal as it is
  platform::host::UniqueFd read_end(ends[0]), write_end(ends[1]);
  ::setenv("LESS", "FRX", 0);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return;
  posix_spawn_file_actions_adddup2(&actions, read_end.get(), STDIN_FILENO);
  pid_t pid = -1;
  int failed = 0;
  if (configured != nullptr) {
    char sh[] = "sh", dash_c[] = "-c";
    std::string command = configured;
    char* argv[] = {sh, dash_c, command.data(), nullptr};
    failed = posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ);
  } else {
    char less[] = "less";
    char* argv[] = {less, nullptr};
    failed = posix_spawnp(&pid, "less", &actions, nullptr, argv, environ);
  }
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return;  // no less: no pager
  std::fflush(stdout);
  m_saved_stdout = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (m_saved_stdout < 0 || ::dup2(write_end.get(), STDOUT_FILENO) < 0) {
    // The pager sees its input end at once and quits.
    if (m_saved_stdout >= 0) ::close(m_saved_stdout);
    m_saved_stdout = -1;
    write_end.reset();
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return;
  }
  // A reader that quits early makes writes fail with EPIPE instead of killing the tool.
  std::signal(SIGPIPE, SIG_IGN);
  m_pid = pid;
}

Pager::~Pager() {
  if (m_pid < 0) return;
  std::fflush(stdout);
  // The pager's end of input: it shows the rest and waits for its reader.
  ::dup2(m_saved_stdout, STDOUT_FILENO);
  ::close(m_saved_stdout);
  while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace device::tool
