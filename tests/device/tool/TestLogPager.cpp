// log on a terminal: its output goes through the pager, and --no-pager, a pipe or following
// keep it on standard output. The "pager" here writes what it is given to a file.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"

extern char** environ;

namespace morrowset::test {
namespace {

// The tool with its stdout on a pseudo-terminal: what reached the terminal, and its status.
ProgramResult run_on_terminal(const std::vector<std::string>& arguments) {
  ProgramResult result;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return result;
  }
  const std::string tool = (bin_dir() / "morrowset-device").string();
  std::vector<std::string> words = {tool};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, master);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(slave);
  if (failed != 0) {
    ADD_FAILURE() << "cannot start " << tool;
    ::close(master);
    return result;
  }
  // Read until the terminal's last writer is gone (EIO), so the tool never blocks on it.
  char buffer[4096];
  for (;;) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 10'000) <= 0) break;
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    result.out.append(buffer, static_cast<std::size_t>(n));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  ::close(master);
  return result;
}

TEST(LogPager, OnATerminalTheLogGoesThroughThePager) {
  TempDevice device;
  ASSERT_EQ(run_tool({"power", "unattended"}).status, 0);  // a record to show
  const std::string piped = run_tool({"log"}).out;
  ASSERT_NE(piped.find("power"), std::string::npos) << piped;

  const std::filesystem::path paged = device.path() / "paged";
  const std::string pager = "cat > '" + paged.string() + "'";
  EnvGuard pager_env("PAGER", pager.c_str());

  const auto shown = run_on_terminal({"log"});
  EXPECT_EQ(shown.status, 0);
  EXPECT_EQ(shown.out, "");
  EXPECT_EQ(read_file(paged), piped);

  std::filesystem::remove(paged);
  const auto unpaged = run_on_terminal({"log", "--no-pager"});
  EXPECT_EQ(unpaged.status, 0);
  EXPECT_NE(unpaged.out.find("power"), std::string::npos) << unpaged.out;
  EXPECT_FALSE(std::filesystem::exists(paged));

  // An empty PAGER pages nothing, as git and journalctl take it.
  EnvGuard no_pager_env("PAGER", "");
  EXPECT_NE(run_on_terminal({"log"}).out.find("power"), std::string::npos);
}

}  // namespace
}  // namespace morrowset::test
