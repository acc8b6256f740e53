// Running the build's programs from a test.
#include "tests/support/Programs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Runs the build's programs from tests and collects their output through pipes. run_program is the
// blocking path: it makes two pipes, spawns, closes its write ends, drains both pipes and then
// reaps the child; run_tool does this for one fixed program. BackgroundProgram leaves its child
// running with only stdout captured, read_available picks up what has come so far, and the
// destructor ends the child. A pipe or start that fails becomes a test failure, not an exception.
extern char** environ;

namespace morrowset::test {
namespace {

// posix_spawn's set-up for one program: stdin from /dev/null, stdout and (if given) stderr onto
// the write ends of pipes.
class SpawnActions {
 public:
  // Two flags, because they answer different questions: m_initialised says whether a destroy is
  // owed, and m_ok whether every step so far succeeded.
  SpawnActions() : m_initialised(::posix_spawn_file_actions_init(&m_actions) == 0) {
    m_ok = m_initialised;
  }
  ~SpawnActions() {
    if (m_initialised) ::posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // After one failed step the rest are skipped and ok() stays false. A negative err_fd leaves the
  // program with the test's own stderr.
  void redirect(int out_fd, int err_fd) {
    m_ok = m_ok && ::posix_spawn_file_actions_addopen(&m_actions, 0, "/dev/null", O_RDONLY, 0) == 0;
    m_ok = m_ok && ::posix_spawn_file_actions_adddup2(&m_actions, out_fd, 1) == 0;
    if (err_fd >= 0) m_ok = m_ok && ::posix_spawn_file_actions_adddup2(&m_actions, err_fd, 2) == 0;
  }
  bool ok() const { return m_ok; }
  const posix_spawn_file_actions_t* get() const { return &m_actions; }

 private:
  posix_spawn_file_actions_t m_actions{};
  bool m_initialised;
  bool m_ok;
};

// Starts the program with the pipes' write ends as its stdout (and stderr); -1 and a test
// failure when it cannot be started.
pid_t spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
            int out_fd, int err_fd) {
  SpawnActions actions;
  actions.redirect(out_fd, err_fd);
  // Copies, because argv needs writable char pointers. The list is complete before pointers are
  // taken, as growing it could move the strings.
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so program has to be a usable path. A failed set-up is
  // reported as EINVAL without a try.
  const int error = actions.ok() ? ::posix_spawn(&pid, program.c_str(), actions.get(), nullptr,
                                                 argv.data(), environ)
                                 : EINVAL;
  if (error != 0) {
    ADD_FAILURE() << "cannot run " << program << ": " << std::strerror(error);
    return -1;
  }
  return pid;
}

// A program ended by a signal gives 128 plus the signal's number, as shells do: SIGTERM, 15, gives
// 143.
int wait_for_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Reads both pipes to their end together, so neither can fill and stall the program.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data has to be read too, since only the read's 0 tells that the pipe is
      // finished.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // poll skips entries with a negative descriptor, which takes the finished pipe out; the
        // caller still closes the real one.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

// Setting -1 makes a second call harmless, and descriptors never opened can be passed too, as when
// the second pipe2 fails.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

std::filesystem::path bin_dir() {
  const char* bin = std::getenv("MORROWSET_BIN");
  return bin != nullptr ? std::filesystem::path(bin) : std::filesystem::path();
}

ProgramResult run_program(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
  ProgramResult result;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make pipes for " << program << ": " << std::strerror(errno);
    for (int* fd : {&out[0], &out[1], &err[0], &err[1]}) close_fd(*fd);
    return result;
  }
  const pid_t pid = spawn(program, arguments, out[1], err[1]);
  // The write ends have to go before draining: while this process held them, the pipes would never
  // reach their end and drain would not return.
  close_fd(out[1]);
  close_fd(err[1]);
  // Drained before the wait, because a program blocked on a full pipe would never exit.
  if (pid > 0) drain(out[0], err[0], result.out, result.err);
  close_fd(out[0]);
  close_fd(err[0]);
  if (pid > 0) result.status = wait_for_exit(pid);
  return result;
}

ProgramResult run_tool(const std::vector<std::string>& arguments) {
  const std::filesystem::path bin = bin_dir();
  // Without MORROWSET_BIN the program is looked for in the current directory.
  return run_program((bin.empty() ? std::filesystem::path(".") : bin) / "morrowset-device",
                     arguments);
}

BackgroundProgram::BackgroundProgram(const std::filesystem::path& program,
                                     const std::vector<std::string>& arguments) {
  int out[2] = {-1, -1};
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "cannot make a pipe for " << program << ": " << std::strerror(errno);
    return;
  }
  m_pid = spawn(program, arguments, out[1], -1);
  close_fd(out[1]);
  m_out = out[0];
}

BackgroundProgram::~BackgroundProgram() {
  if (m_pid > 0) {
    // A result of 0 means it still runs. If it had already ended, this call has reaped it, and no
    // signal is sent to a pid that may be in use again.
    if (::waitpid(m_pid, nullptr, WNOHANG) == 0) {
      ::kill(m_pid, SIGTERM);
      (void)wait_for_exit(m_pid);
    }
  }
  close_fd(m_out);
}

// The zero timeout keeps this from blocking: it takes what is in the pipe now and returns. At the
// pipe's end poll still reports it ready, and the read's 0 ends the loop.
void BackgroundProgram::read_available(std::string& out) {
  pollfd p{m_out, POLLIN, 0};
  while (m_out >= 0 && ::poll(&p, 1, 0) > 0) {
    char buffer[4096];
    const ssize_t n = ::read(m_out, buffer, sizeof buffer);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace morrowset::test
