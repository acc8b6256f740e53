// The journal's stream protocol against a socket that reads it as journald does, and telling
// whether stderr is a journal stream.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/core/Error.h"
#include "platform/host/JournalStream.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/ManagerSockets.h"

namespace {

using morrowset::test::EnvGuard;
using morrowset::test::JournalSocket;
namespace host = platform::host;

// Opens journal streams to a socket of the test's own and compares the bytes that arrive with the
// exact header and text expected. A path with no socket must give no descriptor and an error that
// names the path. The last test sets JOURNAL_STREAM to several values and checks the answer
// against the device and inode of this process's own stderr.
TEST(JournalStream, SaysItsIdentifierAndPriorityThenCarriesTheText) {
  JournalSocket journal;
  {
    // Both descriptors live only in this block; their closing at its end is what
    // wait_for_closed(2) below waits for.
    host::UniqueFd out = host::open_journal_stream("morrowset-42", host::kJournalInfo,
                                                   journal.path());
    // A newline kept in the identifier would end its header line early and shift the fields after
    // it, so it is expected back as an underscore.
    host::UniqueFd err = host::open_journal_stream("two\nlines", host::kJournalError,
                                                   journal.path());
    ASSERT_TRUE(out && err) << platform::describe_last_error();
    ASSERT_EQ(::write(out.get(), "hello\n", 6), 6);
  }
  ASSERT_TRUE(journal.wait_for_closed(2));
  // identifier, unit (journald's own finding), priority, level prefix, syslog, kmsg, console.
  EXPECT_EQ(journal.streams()[0], "morrowset-42\n\n6\n0\n0\n0\n0\nhello\n");
  EXPECT_EQ(journal.streams()[1], "two_lines\n\n3\n0\n0\n0\n0\n") << "one header line each";
}

TEST(JournalStream, AJournalThatCannotBeReachedFailsNamingIt) {
  const host::UniqueFd fd =
      host::open_journal_stream("x", host::kJournalInfo, "/nonexistent-folder/stdout");
  EXPECT_FALSE(fd);
  EXPECT_NE(platform::last_error_detail().find("/nonexistent-folder/stdout"), std::string::npos);
}

TEST(JournalStream, StderrIsAJournalStreamOnlyWhenTheVariableNamesItsFile) {
  struct stat info {};
  ASSERT_EQ(::fstat(STDERR_FILENO, &info), 0);
  const std::string same =
      std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  // Same device, inode one higher: a check that compared the device alone would wrongly accept it.
  const std::string other = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
  struct Row {
    const char* label;
    const char* value;
    bool expected;
  };
  const Row rows[] = {
      {"its file", same.c_str(), true},
      {"another file", other.c_str(), false},
      {"unset", nullptr, false},
      {"garbage", "journal", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const EnvGuard stream("JOURNAL_STREAM", row.value);
    EXPECT_EQ(host::stderr_is_journal(), row.expected);
  }
}

}  // namespace
