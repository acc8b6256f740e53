// Several processes storing at once lose nothing and see no busy error.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "tests/platform/notify/NotifyFixture.h"

namespace morrowset::test {
namespace {

using ConcurrentWriters = NotifyTest;

constexpr int kProcesses = 8;
constexpr int kEach = 100;

std::u16string arguments_for(int process, int i) {
  std::string text = std::to_string(process) + "/" + std::to_string(i);
  return std::u16string(text.begin(), text.end());
}

// In the child: registers kEach notifications once the parent lets go; the exit status says how
// it went (the failure itself on stderr).
[[noreturn]] void register_many(int process, int start_gate) {
  char go = 0;
  if (::read(start_gate, &go, 1) < 0) ::_exit(3);
  platform::notify::Database* db = platform::notify::shared();
  for (int i = 0; i < kEach; ++i) {
    if (db == nullptr || !db->insert(notification(CNT_TIME, wall_time(2030, 6, 3, 7, 30),
                                                  u"\\writer.exe", arguments_for(process, i)))) {
      std::fprintf(stderr, "process %d, notification %d: %s\n", process, i,
                   platform::describe_last_error().c_str());
      ::_exit(1);
    }
  }
  ::_exit(0);
}

TEST_F(ConcurrentWriters, EightProcessesRegisteringAHundredEachKeepAll) {
  // No connection may cross the fork: each child opens its own on first use.
  platform::notify::reset_shared();
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(gate[1]);
      register_many(p, gate[0]);
    }
    children.push_back(pid);
  }
  ::close(gate[0]);
  // Closing the write end releases every child at the same moment.
  ::close(gate[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  platform::notify::Database* db = platform::notify::shared();
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto stored = db->all();
  ASSERT_TRUE(stored) << platform::describe_last_error();
  ASSERT_EQ(stored->size(), std::size_t{kProcesses * kEach});
  std::set<std::u16string> seen;
  std::set<std::int64_t> distinct;
  for (const platform::notify::Notification& n : *stored) {
    distinct.insert(n.key);
    ASSERT_TRUE(n.has_arguments);
    seen.insert(n.arguments);
  }
  EXPECT_EQ(distinct.size(), stored->size());
  std::set<std::u16string> expected;
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kEach; ++i) expected.insert(arguments_for(p, i));
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(db->integrity_check(), "ok");
}

}  // namespace
}  // namespace morrowset::test
