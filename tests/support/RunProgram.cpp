// Running a program from a test and collecting its output.
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Runs a child process to its end and returns its exit status with everything it wrote.
// run_program sets up one pipe per output stream, spawns the child, then hands the read ends to
// drain, which fills both strings. Only after both streams have ended does it wait for the child.
extern char** environ;

namespace morrowset::test {
namespace {

// Reads both pipes to their end together, so neither can fill and stall the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) return;
    for (int i = 0; i < 2; ++i) {
      // POLLHUP can arrive while data is still buffered, so a hang-up also leads to a read; only a
      // result of 0 or less ends the stream.
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        // poll skips negative descriptors. The real one stays open here, for run_program to close.
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

}  // namespace

ProgramResult run_program(const std::vector<std::string>& arguments) {
  ProgramResult result;
  if (arguments.empty()) return result;
  int out[2], err[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the dup2 copies at 1 and 2
  // survive the exec.
  if (::pipe2(out, O_CLOEXEC) != 0) return result;
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = arguments;
  std::vector<char*> argv;
  // These pointers reach into args, which must stay unchanged until the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawnp reports a failed exec as its result: no child is left behind.
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends must be closed by now, or the reads would never see end of file.
  if (spawned == 0) drain(out[0], err[0], result.out, result.err);
  ::close(out[0]);
  ::close(err[0]);
  if (spawned != 0) return result;
  int status = 0;
  if (::waitpid(pid, &status, 0) < 0) {
    while (errno == EINTR && ::waitpid(pid, &status, 0) < 0) {
    }
  }
  // Exit code 3 gives 3; death by SIGKILL (9) gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace morrowset::test
