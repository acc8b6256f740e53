// Opening the terminal editor with 256 stored entries, from the process's start until its first
// frame is written to the terminal: the ncurses module loaded, the entries read, dialog 103 built
// and drawn on a pseudo-terminal of 80 x 24. Each run is a fresh process that ends at its first
// frame; median and maximum of the wall times, beside the floor of a small program drawing an
// ncurses box on the same kind of terminal (bench/floor_curses).
//   editor_open_terminal [runs=10]
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "EditorBench.h"

namespace {

using namespace bench;

// One run on a fresh pseudo-terminal, whose output is read as it comes so that drawing never
// waits; at most 10 s.
double TimeOnce(const fs::path& program_path, const char* argument) {
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0)
    die("cannot open a pseudo-terminal");
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) ::posix_spawn_file_actions_adddup2(&actions, slave, fd);
  ::posix_spawn_file_actions_addclose(&actions, master);
  std::string program = program_path.string(), mode = argument != nullptr ? argument : "";
  char* argv[] = {program.data(), argument != nullptr ? mode.data() : nullptr, nullptr};
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (spawned != 0) die("cannot run " + program);
  int status = 0;
  const auto limit = begin + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > limit) {
      ::kill(pid, SIGKILL);
      (void)::waitpid(pid, &status, 0);
      die("the terminal editor did not paint within 10 s");
    }
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 5) > 0) {
      char buffer[4096];
      (void)!::read(master, buffer, sizeof buffer);
    }
  }
  const auto end = std::chrono::steady_clock::now();
  ::close(master);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die("a terminal run failed: " + program);
  return std::chrono::duration<double, std::milli>(end - begin).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "open") == 0) return open_editor_until_first_frame();
  require_programs({"morrowset", "morrowset-device", "floor_curses"});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("MORROWSET_UI", "terminal", 1);
  ::setenv("TERM", "xterm-256color", 0);
  ::setenv("LC_ALL", "C.UTF-8", 0);
  Device device;
  const fs::path self = bin_dir() / "editor_open_terminal";
  store_editor_entries(self);

  std::vector<double> wall, floor;
  for (int i = 0; i < runs; ++i) {
    wall.push_back(TimeOnce(self, "open"));
    floor.push_back(TimeOnce(bin_dir() / "floor_curses", nullptr));
  }
  std::printf("terminal editor open to first frame, %d entries, %d runs (TERM=%s, 80x24)\n",
              kEditorEntries, runs, std::getenv("TERM"));
  std::printf("  median %7.2f ms (max %7.2f)   goal: under 150 ms\n", quantile(wall, 0.5),
              quantile(wall, 1));
  std::printf("  floor, an ncurses box: median %7.2f ms (max %7.2f)\n", quantile(floor, 0.5),
              quantile(floor, 1));
  table_row("terminal dialog, first frame", "an ncurses box", quantile(floor, 0.5),
            quantile(wall, 0.5), 2.0);
  return 0;
}
