// The terminal dialog's life in a real terminal (tmux): chosen without a display, a screen too
// small for it, the terminal given back however the program ends, a terminal that hangs up, and
// the message box.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/platform/ui/terminal/TerminalFixture.h"
#include "tests/support/Programs.h"

namespace morrowset::test {
namespace {

TEST_F(TerminalDialogTest, ChosenWithoutADisplayWhenNothingIsAskedFor) {
  TmuxTerminal terminal(m_device.path(), 80, 24, "");
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("Command to Execute:", &screen)) << screen;
  terminal.keys({"Escape"});
  EXPECT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
}

TEST_F(TerminalDialogTest, ASmallTerminalAsksForABiggerOneAndResizingRedraws) {
  TmuxTerminal terminal(m_device.path(), 40, 10);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("Enlarge the terminal to 48x13", &screen)) << screen;
  screen = terminal.screen();
  EXPECT_EQ(screen.find("\u2502"), std::string::npos) << "no part of the dialog\n" << screen;
  EXPECT_EQ(count_of(screen, "Enlarge"), 1);
  terminal.resize(80, 24);
  ASSERT_TRUE(terminal.wait_for("Command to Execute:", &screen)) << screen;
  EXPECT_EQ(terminal.screen().find("Enlarge"), std::string::npos);
  // Exactly large enough shows the dialog; one row less asks again, in the words that fit.
  terminal.resize(48, 13);
  ASSERT_TRUE(terminal.wait_for("Suspend if woken up", &screen)) << screen;
  terminal.resize(48, 12);
  ASSERT_TRUE(terminal.wait_for("Enlarge the terminal to 48x13", &screen)) << screen;
  terminal.resize(12, 12);
  ASSERT_TRUE(terminal.wait_for("Need 48x13", &screen)) << screen;
  terminal.resize(80, 24);
  terminal.keys({"Escape"});
  EXPECT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
}

TEST_F(TerminalDialogTest, TheTerminalIsRestoredHoweverTheEditorEnds) {
  struct Row {
    const char* label;
    int signal;  // 0: the user's Esc
    const char* ending;
  };
  const Row rows[] = {
      {"Esc", 0, "EXIT=0 TTY=same"},
      {"SIGTERM", SIGTERM, "EXIT=143 TTY=same"},
      {"SIGHUP", SIGHUP, "EXIT=129 TTY=same"},
      // Ctrl-C reaches it as SIGINT: the keys stay cooked enough for it.
      {"Ctrl-C", -1, "EXIT=130 TTY=same"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TmuxTerminal terminal(m_device.path(), 80, 24);
    std::string screen;
    ASSERT_TRUE(terminal.wait_for("Command to Execute:", &screen)) << screen;
    EXPECT_EQ(terminal.query("#{alternate_on}"), "1");
    if (row.signal == 0) {
      terminal.keys({"Escape"});
    } else if (row.signal < 0) {
      terminal.keys({"C-c"});
    } else {
      ASSERT_GT(terminal.program_pid(), 1);
      ASSERT_EQ(::kill(terminal.program_pid(), row.signal), 0);
    }
    ASSERT_TRUE(terminal.wait_for(row.ending, &screen)) << screen;
    // The screen the shell had, with its cursor, and the keys as they were.
    EXPECT_EQ(terminal.query("#{alternate_on} #{cursor_flag} #{keypad_cursor_flag}"), "0 1 0");
    EXPECT_EQ(terminal.screen().find("Command to Execute:"), std::string::npos);
  }
}

// A terminal whose other side closes while the dialog is shown (an ssh connection that drops)
// sends no SIGHUP to a program that is not in its foreground, or that ignores it: the dialog
// must still end, as Cancel, and not wait on a terminal that answers every read at once.
TEST_F(TerminalDialogTest, ATerminalThatHangsUpEndsTheEditorStoringNothing) {
  store(argument_string(0x3E, 0x03, 7, 30, "/usr/bin/alpha"));
  const std::vector<std::string> before = stored_arguments();
  int master = -1, slave = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &size), 0);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd < 3; ++fd) ::posix_spawn_file_actions_adddup2(&actions, slave, fd);
  ::posix_spawn_file_actions_addclose(&actions, master);
  std::vector<std::string> words = {"/usr/bin/env",
                                    "-u",
                                    "DISPLAY",
                                    "-u",
                                    "WAYLAND_DISPLAY",
                                    "-u",
                                    "QT_QPA_PLATFORM",
                                    "MORROWSET_UI=terminal",
                                    "TERM=xterm",
                                    "LC_ALL=C.UTF-8",
                                    "MORROWSET_DEVICE=" + m_device.path().string(),
                                    (bin_dir() / "morrowset").string()};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(slave);

  std::string seen;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (seen.find("Command to Execute:") == std::string::npos &&
         std::chrono::steady_clock::now() < limit) {
    pollfd fd{master, POLLIN, 0};
    char buffer[4096];
    if (::poll(&fd, 1, 100) <= 0) continue;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_NE(seen.find("Command to Execute:"), std::string::npos) << seen;
  ::close(master);

  int status = 0;
  const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    (void)::waitpid(pid, &status, 0);
  }
  ASSERT_TRUE(ended) << "the editor went on after its terminal hung up";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(stored_arguments(), before);
}

TEST_F(TerminalDialogTest, WithNeitherADisplayNorATerminalOneLineSaysWhatIsMissing) {
  struct Row {
    const char* label;
    const char* ui;
    const char* line;
  };
  const Row rows[] = {
      {"nothing asked for", nullptr,
       "morrowset: the editor cannot open: no screen to draw on: no display (neither DISPLAY nor "
       "WAYLAND_DISPLAY is set) and standard input and output are not a terminal\n"},
      {"the terminal asked for", "terminal",
       "morrowset: the editor cannot open: MORROWSET_UI=terminal, but standard input and output "
       "are not a terminal\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::vector<std::string> arguments = {"-u", "DISPLAY",         "-u", "WAYLAND_DISPLAY",
                                          "-u", "QT_QPA_PLATFORM", "-u", "MORROWSET_UI"};
    if (row.ui != nullptr) arguments.push_back(std::string("MORROWSET_UI=") + row.ui);
    arguments.push_back((bin_dir() / "morrowset").string());
    const ProgramResult result = run_program("/usr/bin/env", arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, row.line);
  }
}

TEST_F(TerminalDialogTest, AMessageBoxInTheTerminalIsAnsweredWithOkAndStillLogged) {
  // A scheduled run started by hand in a terminal: its command cannot start, so its box shows.
  const std::string arguments = argument_string(0x7F, 0x02, 7, 30, "/nonexistent/program");
  TmuxTerminal terminal(m_device.path(), 80, 24, "", arguments);
  std::string screen;
  ASSERT_TRUE(terminal.wait_for("Morrowset could not start program", &screen)) << screen;
  screen = terminal.screen();
  EXPECT_NE(screen.find(" /nonexistent/program "), std::string::npos) << "the caption\n" << screen;
  EXPECT_NE(screen.find("[  OK  ]"), std::string::npos) << screen;
  EXPECT_EQ(terminal.screen().find("EXIT="), std::string::npos) << "it waits for OK";
  terminal.keys({"Enter"});
  ASSERT_TRUE(terminal.wait_for("EXIT=0 TTY=same", &screen)) << screen;
  const ProgramResult log = run_tool({"log"});
  EXPECT_NE(log.out.find("Morrowset could not start program"), std::string::npos) << log.out;
  std::ifstream err(terminal.stderr_path());
  std::stringstream text;
  text << err.rdbuf();
  EXPECT_EQ(text.str().find("Morrowset message:"), std::string::npos) << "shown, not printed";
}

}  // namespace
}  // namespace morrowset::test
