// Where the device folder is, how it is created, and which folders are refused.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "platform/core/Error.h"
#include "platform/notify/DeviceDirectory.h"
#include "tests/platform/notify/NotifyFixture.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

// Exercises platform::notify::directory() against folders named through environment variables,
// checking both the answer and what is left on disk. The tests point MORROWSET_DEVICE, or
// XDG_STATE_HOME and HOME, at a path through an EnvGuard, ask for the directory, and on a refusal
// read GetLastError() and last_error_detail(), which has to name the path and the reason.
// mode_of() supplies the permission bits for those checks; it gives 0 when stat fails, so a
// missing folder cannot pass for one with mode 0700.
mode_t mode_of(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

using DeviceDirectory = NotifyTest;

// MORROWSET_DEVICE is used exactly as given, XDG_STATE_HOME gets "morrowset" appended, and HOME
// gets ".local/state/morrowset". The first row sets all three at once, so it also proves the order
// in which they are consulted.
TEST_F(DeviceDirectory, FollowsTheEnvironmentAndCreatesTheFolderClosed) {
  const fs::path base = m_device.path();
  using Value = std::optional<std::string>;
  struct Row {
    const char* label;
    Value device, state, home;
    fs::path expected;
  };
  const Row rows[] = {
      {"MORROWSET_DEVICE first", base / "dev" / "one", "/elsewhere", "/nowhere",
       base / "dev" / "one"},
      {"then XDG_STATE_HOME", {}, base / "st", {}, base / "st" / "morrowset"},
      {"then HOME", {}, {}, base / "home", base / "home" / ".local" / "state" / "morrowset"},
      // Relative state homes are invalid by the base-directory rules.
      {"relative XDG_STATE_HOME ignored",
       {},
       "relative",
       base / "home2",
       base / "home2" / ".local" / "state" / "morrowset"},
      {"empty MORROWSET_DEVICE ignored", "", base / "st2", {}, base / "st2" / "morrowset"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // Takes the value by reference because the returned pointer reaches into the row's own string;
    // a copy would be gone before EnvGuard saw it. An absent value becomes a null pointer while an
    // empty one stays "", so the rows can tell the two apart.
    const auto c_str = [](const Value& v) { return v ? v->c_str() : nullptr; };
    EnvGuard d("MORROWSET_DEVICE", c_str(row.device));
    EnvGuard s("XDG_STATE_HOME", c_str(row.state));
    EnvGuard h("HOME", c_str(row.home));
    const std::optional<fs::path> folder = platform::notify::directory();
    // Has to be an ASSERT, since the next line dereferences the result.
    ASSERT_TRUE(folder) << platform::describe_last_error();
    EXPECT_EQ(*folder, row.expected);
    EXPECT_TRUE(fs::is_directory(row.expected));
    // Plain directory creation would leave 0777 less the umask, for instance 0755 under umask 022,
    // so exactly 0700 shows that the mode is chosen on purpose.
    EXPECT_EQ(mode_of(row.expected), 0700u);
    // Asking again finds the same folder and changes nothing.
    EXPECT_EQ(platform::notify::directory(), folder);
  }
}

TEST_F(DeviceDirectory, RefusesAFolderOthersCouldChange) {
  const fs::path folder = m_device.path() / "shared";
  ASSERT_TRUE(fs::create_directory(folder));
  EnvGuard d("MORROWSET_DEVICE", folder.c_str());
  // Each write bit is tried apart from the other: 0770 opens the folder to the group only and 0702
  // to others only, while 0777 has both.
  for (mode_t mode : {0777, 0770, 0702}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(::chmod(folder.c_str(), mode), 0);
    // Clears the code left by the pass before, so the ERROR_ACCESS_DENIED below must come from
    // this call.
    SetLastError(0);
    EXPECT_FALSE(platform::notify::directory());
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const std::string detail = platform::last_error_detail();
    EXPECT_NE(detail.find(folder.string()), std::string::npos) << detail;
    EXPECT_NE(detail.find("writable by group or others"), std::string::npos) << detail;
    // Refused, not quietly repaired.
    EXPECT_EQ(mode_of(folder), mode);
    // And nothing is stored there.
    EXPECT_EQ(platform::notify::shared(), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(folder / platform::notify::kDatabaseName));
  }
  // Readable by others is not a risk to the notifications; only writable is refused.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  // The same folder is now taken with nothing but its mode changed: 0755 has neither the group nor
  // the others write bit, so the refusals above rested on those bits alone.
  EXPECT_TRUE(platform::notify::directory()) << platform::describe_last_error();
}

TEST_F(DeviceDirectory, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  const fs::path folder = m_device.path() / "theirs";
  ASSERT_TRUE(fs::create_directory(folder));
  // Mode 0700 rules out the refusal for being writable by others, which leaves the owner as the
  // only reason.
  ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
  // chown takes bare numbers, so no account with this id has to exist; the message is expected to
  // show the number as well.
  ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  EnvGuard d("MORROWSET_DEVICE", folder.c_str());
  EXPECT_FALSE(platform::notify::directory());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  const std::string detail = platform::last_error_detail();
  EXPECT_NE(detail.find(folder.string()), std::string::npos) << detail;
  EXPECT_NE(detail.find("belongs to user 65534"), std::string::npos) << detail;
}

TEST_F(DeviceDirectory, RefusesAFileOrAnUncreatableFolder) {
  const fs::path file = m_device.path() / "file";
  { std::ofstream(file) << "x"; }
  {
    EnvGuard d("MORROWSET_DEVICE", file.c_str());
    EXPECT_FALSE(platform::notify::directory());
    EXPECT_NE(platform::last_error_detail().find(file.string()), std::string::npos);
  }
  {
    // A path below a regular file cannot be created even by root, so this case works whichever
    // user runs the tests.
    const fs::path under = file / "device";
    EnvGuard d("MORROWSET_DEVICE", under.c_str());
    EXPECT_FALSE(platform::notify::directory());
    EXPECT_NE(platform::last_error_detail().find("cannot create the device folder"),
              std::string::npos)
        << platform::last_error_detail();
  }
}

// Mended: as root, MORROWSET_DEVICE=/ was taken, and the database written as /notifications.db;
// any folder of the user's was filled with the device's files.
TEST_F(DeviceDirectory, TakesOnlyAFolderItMadeOneOfItsOwnOrAnEmptyOneNeverTheRoot) {
  const fs::path base = m_device.path();
  struct Row {
    const char* label;
    fs::path folder;
    // A plain function pointer, so the lambdas below cannot capture base and get their folder as
    // the argument.
    void (*prepare)(const fs::path& folder);
    const char* refused;  // what the line says; null when taken
  };
  const Row rows[] = {
      {"made now", base / "new" / "device", [](const fs::path&) {}, nullptr},
      {"empty", base / "empty", [](const fs::path& f) { fs::create_directory(f); }, nullptr},
      {"with its database", base / "used",
       [](const fs::path& f) {
         fs::create_directory(f);
         // Writing "" adds no bytes, but opening the stream creates the file. The name alone
         // therefore marks the folder as the device's, and the foreign notes.txt beside it does no
         // harm.
         std::ofstream(f / "notifications.db") << "";
         std::ofstream(f / "notes.txt") << "the user's";
       },
       nullptr},
      {"with only the device's files", base / "reset",
       [](const fs::path& f) {
         // There is no notifications.db here, only its -wal companion, so the folder must be
         // accepted on the strength of the other names.
         fs::create_directory(f);
         // A service that has fired and an editor that has applied leave these.
         for (const char* name : {"service.err", "service.err.1", "run.log", "service.lock",
                                  "notifications.db-wal", "service.leads", "command.lock"})
           std::ofstream(f / name) << "";
       },
       nullptr},
      {"someone's folder", base / "documents",
       [](const fs::path& f) {
         fs::create_directory(f);
         std::ofstream(f / "thesis.odt") << "years of work";
       },
       "holds files that are not the device's (such as thesis.odt)"},
      {"the root", "/", [](const fs::path&) {}, "is the root of the file system"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    row.prepare(row.folder);
    // A new folder's mode follows the umask, and 0775 under umask 002 would be refused for the
    // wrong reason. The root is left out so that a run as root does not change its mode. For the
    // "made now" row nothing exists yet, so the call fails and its result is not read.
    if (row.folder != "/") ::chmod(row.folder.c_str(), 0700);
    EnvGuard d("MORROWSET_DEVICE", row.folder.c_str());
    // Sampled before the call because a refusal must leave things as they were, which is not the
    // same as the file being absent: "/" may already hold one of that name.
    const bool had_database = fs::exists(row.folder / platform::notify::kDatabaseName);
    const std::optional<fs::path> taken = platform::notify::directory();
    if (row.refused == nullptr) {
      ASSERT_TRUE(taken) << platform::describe_last_error();
      // Taking a folder has to leave the database in it, even one that was empty. That is what
      // lets the folder be recognised later, when other files lie beside it.
      EXPECT_TRUE(fs::is_regular_file(row.folder / platform::notify::kDatabaseName))
          << "marked as the device's";
      continue;
    }
    EXPECT_FALSE(taken);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const std::string detail = platform::last_error_detail();
    EXPECT_NE(detail.find(row.folder.string()), std::string::npos) << detail;
    EXPECT_NE(detail.find(row.refused), std::string::npos) << detail;
    EXPECT_EQ(fs::exists(row.folder / platform::notify::kDatabaseName), had_database);
  }
}

}  // namespace
}  // namespace morrowset::test
