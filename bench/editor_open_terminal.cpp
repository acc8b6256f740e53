// Opening the terminal editor with 256 stored entries as a user's terminal sees it: from the
// exec of `morrowset` on a pseudo-terminal of 80 x 24 (no display, MORROWSET_UI=terminal) until
// the whole first frame has come out of the terminal's other side, the key hints on the line below
// the dialog being the last of it that a curses screen draws. Each run is a fresh process, ended
// with SIGTERM once its frame is out (having ended before is a failure). Beside it the floor,
// bench/floor_curses: a small ncurses program that draws the same frame at the same place on the
// same terminal and is timed to the same mark. In the build the package ships the table holds the
// editor against that floor linked as the package links its programs (floor_curses_packaged, the
// C++ run-time shared too: BenchSupport.h), with the plain C one printed beside it. Medians and
// maxima, and the bytes and reads each first frame took.
//   editor_open_terminal [runs=10]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "EditorBench.h"

namespace {

using namespace bench;

// The last text of either first frame: the key hints under the dialog.
constexpr char kEndMark[] = "F1 keys";

struct FrameRun {
  double ms = 0;          // exec to the read that brought the end mark
  std::size_t bytes = 0;  // what the terminal had received by then
  int reads = 0;          // in how many reads it came, a bound of the writes it was sent in
};

// One run on a fresh pseudo-terminal, read as it comes so that drawing never waits; at most 10 s.
FrameRun TimeOnce(const fs::path& program_path) {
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
  std::string program = program_path.string();
  char* argv[] = {program.data(), nullptr};
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (spawned != 0) die("cannot run " + program);
  FrameRun run;
  std::string seen;
  const auto limit = begin + std::chrono::seconds(10);
  bool marked = false;
  while (!marked && std::chrono::steady_clock::now() < limit) {
    pollfd fd{master, POLLIN, 0};
    if (::poll(&fd, 1, 100) <= 0) continue;
    char buffer[8192];
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    // The program ended (or the terminal broke) before its frame was out.
    if (n <= 0) break;
    const auto now = std::chrono::steady_clock::now();
    seen.append(buffer, static_cast<std::size_t>(n));
    ++run.reads;
    if (seen.find(kEndMark) != std::string::npos) {
      marked = true;
      run.ms = std::chrono::duration<double, std::milli>(now - begin).count();
      run.bytes = seen.size();
    }
  }
  int status = 0;
  // Still running: it did not fail on its own before it was stopped.
  const bool running = ::waitpid(pid, &status, WNOHANG) == 0;
  if (running) ::kill(pid, SIGTERM);
  // What it writes as it leaves is read away, so that leaving never waits on a full terminal.
  while (running && ::waitpid(pid, &status, WNOHANG) == 0) {
    pollfd fd{master, POLLIN, 0};
    char buffer[8192];
    if (::poll(&fd, 1, 5) > 0 && ::read(master, buffer, sizeof buffer) <= 0) {
      (void)::waitpid(pid, &status, 0);
      break;
    }
  }
  ::close(master);
  if (!marked) die(program + " did not draw its first frame within 10 s:\n" + seen);
  if (!running) die(program + " ended on its own before it was stopped");
  return run;
}

void Print(const char* what, const std::vector<FrameRun>& runs) {
  std::vector<double> ms, bytes, reads;
  for (const FrameRun& run : runs) {
    ms.push_back(run.ms);
    bytes.push_back(static_cast<double>(run.bytes));
    reads.push_back(run.reads);
  }
  std::printf("  %-30s median %7.2f ms (max %7.2f), %5.0f bytes in %2.0f reads\n", what,
              quantile(ms, 0.5), quantile(ms, 1), quantile(bytes, 0.5), quantile(reads, 0.5));
}

double Median(const std::vector<FrameRun>& runs) {
  std::vector<double> ms;
  for (const FrameRun& run : runs) ms.push_back(run.ms);
  return quantile(ms, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device", "floor_curses"});
  if (kSharedRuntime) require_programs({"floor_curses_packaged"});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  ::setenv("MORROWSET_UI", "terminal", 1);
  ::setenv("TERM", "xterm-256color", 0);
  ::setenv("LC_ALL", "C.UTF-8", 0);
  Device device;
  const fs::path morrowset = bin_dir() / "morrowset";
  store_editor_entries(morrowset);

  std::vector<FrameRun> editor, floor, packaged;
  for (int i = 0; i < runs; ++i) {
    editor.push_back(TimeOnce(morrowset));
    floor.push_back(TimeOnce(bin_dir() / "floor_curses"));
    if (kSharedRuntime) packaged.push_back(TimeOnce(bin_dir() / "floor_curses_packaged"));
  }
  std::printf(
      "terminal editor, exec to its first frame out of the terminal, %d entries, %d runs "
      "(TERM=%s, 80x24)\n",
      kEditorEntries, runs, std::getenv("TERM"));
  Print("morrowset", editor);
  Print("floor, an ncurses box alike", floor);
  if (kSharedRuntime) {
    Print("the same box, as packaged", packaged);
    table_row("terminal dialog, first frame", "an ncurses box, as packaged", Median(packaged),
              Median(editor), 2.0);
  } else {
    table_row("terminal dialog, first frame", "an ncurses box", Median(floor), Median(editor), 2.0);
  }
  return 0;
}
