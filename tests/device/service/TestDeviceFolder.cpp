// End to end: the service and its folder. It stops when its folder, database or lock goes; it
// runs in a folder of any path length; a change reaches it even when its datagram is lost; and
// what it says on stderr is kept, bounded, and in the event log.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;
namespace clk = platform::core;

class DeviceFolder : public ::testing::Test {
 protected:
  DeviceFolder() { platform::notify::install_device_clock(); }
  // The device's folder inside the temporary one, so it can be removed or moved while the
  // temporary folder stays for the clean-up.
  fs::path inner(const std::string& name = "device") {
    const fs::path folder = m_parent.path() / name;
    m_env.emplace("MORROWSET_DEVICE", folder.c_str());
    platform::notify::reset_shared();
    clk::invalidate_offset();
    EXPECT_TRUE(platform::notify::directory()) << platform::describe_last_error();
    return folder;
  }
  ~DeviceFolder() override {
    if (m_env) (void)run_tool({"stop"});
    m_env.reset();
    platform::notify::reset_shared();
  }

  TempDevice m_parent;
  std::optional<EnvGuard> m_env;
};

TEST_F(DeviceFolder, TheServiceStopsWhenItsFolderDatabaseOrLockGoes) {
  struct Row {
    const char* label;
    void (*fault)(const fs::path& folder);
    const char* says;
  };
  const Row rows[] = {
      // Whichever of its files goes first is noticed first.
      {"folder removed", [](const fs::path& f) { fs::remove_all(f); }, "was removed"},
      {"folder moved", [](const fs::path& f) { fs::rename(f, f.parent_path() / "moved"); },
       "removed or moved away"},
      {"database removed",
       [](const fs::path& f) { fs::remove(f / platform::notify::kDatabaseName); }, "database"},
      {"lock removed",
       [](const fs::path& f) { fs::remove(f / platform::notify::kServiceLockName); }, "lock"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path folder = inner("device" + std::to_string(++n));
    ForegroundService service;
    ASSERT_TRUE(service.ready());
    row.fault(folder);
    ASSERT_TRUE(service.ended()) << "the service went on serving files that are gone";
    EXPECT_NE(service.said().find(row.says), std::string::npos) << service.said();
    EXPECT_NE(service.said().find("the service stops"), std::string::npos) << service.said();
  }
  m_env.reset();
}

// Mended: moving the folder's parent raised no event in the folder, and the service went on
// firing the moved schedule while the path it serves said "stopped".
TEST_F(DeviceFolder, AServiceWhoseParentWasMovedStopsWithoutFiring) {
  const fs::path parent = m_parent.path() / "parent";
  fs::create_directory(parent);
  const fs::path folder = inner("parent/device");
  Recorder recorder(folder);
  ForegroundService service;
  ASSERT_TRUE(service.ready());
  const std::u16string args = u"moved";
  register_notification(recorder.application(), &args, device_time_in(2));
  fs::rename(parent, m_parent.path() / "moved");
  ASSERT_TRUE(service.ended()) << "the service went on serving a folder its path no longer names";
  EXPECT_NE(service.said().find("moved away; the service stops"), std::string::npos)
      << service.said();
  const fs::path runs = m_parent.path() / "moved" / "device" / "recorder.runs";
  EXPECT_TRUE(!fs::exists(runs) || fs::is_empty(runs)) << "it fired the moved schedule";
  m_env.reset();
}

TEST_F(DeviceFolder, AFolderOfAnyPathLengthHasAService) {
  // Well past what a socket address holds (108 bytes with its end).
  const fs::path folder = inner(std::string(150, 'd'));
  ASSERT_GT((folder / platform::notify::kServiceSocketName).string().size(), 108u);
  Recorder recorder(folder);
  const auto started = run_tool({"start"});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(run_tool({"status"}).status, 0);
  const std::u16string args = u"long";
  register_notification(recorder.application(), &args, device_time_in(1));
  ASSERT_TRUE(recorder.wait_for_runs(1, std::chrono::seconds(10)));
  EXPECT_EQ(recorder.runs()[0].argument, "long");
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  EXPECT_FALSE(fs::exists(folder / platform::notify::kServiceSocketName));
}

TEST_F(DeviceFolder, WhereNoServiceCanRunAddAndStartFailWithTheReason) {
  const fs::path folder = inner();
  {
    // A tool that cannot start the service: nothing would ever fire what add registers.
    EnvGuard tool("MORROWSET_DEVICE_TOOL", "false");
    const auto added =
        run_tool({"add", "--application", "\\bin\\true", "--at", "2030-01-01 00:00"});
    EXPECT_NE(added.status, 0);
    EXPECT_TRUE(added.out.empty()) << added.out;
    EXPECT_NE(added.err.find("could not be started"), std::string::npos) << added.err;
    EXPECT_EQ(run_tool({"list", "--no-legend"}).out, "");
  }
  // A database the service could only read: refused, naming the file and the fix.
  const fs::path file = folder / platform::notify::kDatabaseName;
  ASSERT_TRUE(platform::notify::shared());
  platform::notify::reset_shared();
  ::chmod(file.c_str(), 0400);
  const auto started = run_tool({"start"});
  EXPECT_NE(started.status, 0);
  EXPECT_NE(started.err.find(file.string()), std::string::npos) << started.err;
  EXPECT_NE(started.err.find("chmod 600"), std::string::npos) << started.err;
  EXPECT_EQ(run_tool({"status"}).status, 3);
  ::chmod(file.c_str(), 0600);
}

TEST_F(DeviceFolder, AChangeWhoseDatagramIsLostStillReachesTheService) {
  const fs::path folder = inner();
  Recorder recorder(folder);
  ASSERT_EQ(run_tool({"start"}).status, 0);
  // A client killed between its commit and its datagram: the row is committed, no one says so.
  const std::u16string& app = recorder.application();
  const std::int64_t start = clk::to_ticks(device_time_in(1)).value().count();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((folder / platform::notify::kDatabaseName).c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 10'000);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "INSERT INTO notification (registration, type, event, application, "
                               "arguments, start_ticks) VALUES (1, 2, 0, ?, X'7800', ?)",
                               -1, &insert, nullptr),
            SQLITE_OK);
  sqlite3_bind_blob(insert, 1, app.data(), static_cast<int>(app.size() * 2), SQLITE_STATIC);
  sqlite3_bind_int64(insert, 2, start);
  EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE) << sqlite3_errmsg(db);
  sqlite3_finalize(insert);
  sqlite3_close(db);
  ASSERT_TRUE(recorder.wait_for_runs(1, std::chrono::seconds(10))) << "the commit went unseen";
  EXPECT_EQ(recorder.runs()[0].argument, "x");
}

TEST_F(DeviceFolder, ARemovedSocketIsBoundAgainAndTheChangeStillFires) {
  const fs::path folder = inner();
  Recorder recorder(folder);
  ASSERT_EQ(run_tool({"start"}).status, 0);
  const fs::path socket = folder / platform::notify::kServiceSocketName;
  ASSERT_TRUE(fs::remove(socket));
  const std::u16string args = u"y";
  register_notification(recorder.application(), &args, device_time_in(1));
  ASSERT_TRUE(recorder.wait_for_runs(1, std::chrono::seconds(10)));
  // The next change comes by datagram again.
  EXPECT_TRUE(wait_until([&] { return fs::exists(socket); }, std::chrono::seconds(10)));
  const auto complaints = log_fields("complaint");
  ASSERT_FALSE(complaints.empty());
  EXPECT_NE(complaints[0].find("bound again"), std::string::npos) << complaints[0];
  EXPECT_NE(read_file(folder / "service.err").find("bound again"), std::string::npos);
}

// `start` right after a kill: the dying service holds its lock for a moment more, and is no
// service that runs. The new one clears the dead one's socket; that removal is its own doing,
// and it must not take it for a lost socket and rebind (each rebind drops a datagram).
TEST_F(DeviceFolder, AServiceStartedOverADeadOnesSocketKeepsItsOwn) {
  const fs::path folder = inner();
  Recorder recorder(folder);
  ASSERT_EQ(run_tool({"start"}).status, 0);
  const pid_t killed = service_pid(folder);
  ASSERT_GT(killed, 0);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return service_pid(folder) == 0; }));
  ASSERT_EQ(run_tool({"start"}).status, 0);
  const fs::path socket = folder / platform::notify::kServiceSocketName;
  struct stat bound {};
  ASSERT_EQ(::stat(socket.c_str(), &bound), 0);
  const std::u16string names[] = {u"a", u"b", u"c"};
  for (const std::u16string& name : names) {
    register_notification(recorder.application(), &name, device_time_in(1));
  }
  ASSERT_TRUE(recorder.wait_for_runs(std::size(names), std::chrono::seconds(10)))
      << run_tool({"log"}).out << read_file(folder / "service.err") << run_tool({"list"}).out
      << run_tool({"status"}).out;
  struct stat now {};
  ASSERT_EQ(::stat(socket.c_str(), &now), 0);
  EXPECT_EQ(now.st_ino, bound.st_ino) << "the socket was bound again";
  EXPECT_TRUE(log_fields("complaint").empty()) << read_file(folder / "service.err");
}

TEST_F(DeviceFolder, ServiceErrorsAreKeptAcrossStartsAndBounded) {
  const fs::path folder = inner();
  const fs::path errors = folder / "service.err";
  // An earlier service's lines, already at the limit.
  const std::string earlier = "morrowset-device serve: an earlier line\n";
  {
    std::ofstream out(errors, std::ios::binary);
    for (std::size_t size = 0; size < 256 * 1024; size += earlier.size()) out << earlier;
  }
  ASSERT_EQ(run_tool({"start"}).status, 0);
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  EXPECT_LT(fs::file_size(errors), 256u * 1024) << "not rotated";
  EXPECT_EQ(read_file(folder / "service.err.1").rfind(earlier, 0), 0u) << "the earlier lines lost";

  // A small file is added to, not emptied, by the next start.
  std::ofstream(errors, std::ios::binary | std::ios::trunc) << earlier;
  ASSERT_EQ(run_tool({"start"}).status, 0);
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  EXPECT_EQ(read_file(errors).rfind(earlier, 0), 0u);
}

// Mended: a linked service.err took the service's lines and its programs' stderr into the file
// it pointed to.
TEST_F(DeviceFolder, ALinkedErrorFileIsRefusedNamingItAndItsTargetLeftAlone) {
  const fs::path folder = inner();
  const fs::path target = m_parent.path() / "precious";
  std::ofstream(target) << "precious\n";
  fs::create_symlink(target, folder / "service.err");
  const auto started = run_tool({"start"});
  EXPECT_NE(started.status, 0);
  EXPECT_NE(started.err.find((folder / "service.err").string() + " is a symbolic link"),
            std::string::npos)
      << started.err;
  EXPECT_EQ(started.err.find('\n'), started.err.size() - 1) << "one line: " << started.err;
  EXPECT_EQ(run_tool({"status"}).status, 3);
  EXPECT_EQ(read_file(target), "precious\n");
}

TEST_F(DeviceFolder, TheLogIsEmptiedOnceWritersAreDone) {
  const fs::path folder = inner();
  ASSERT_EQ(run_tool({"start"}).status, 0);
  const fs::path log = folder / (std::string(platform::notify::kDatabaseName) + "-wal");
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  {
    // A reader holding its snapshot keeps every commit in the log, as busy writers do.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open((folder / platform::notify::kDatabaseName).c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM notification;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    platform::notify::Notification n;
    n.type = CNT_EVENT;
    n.application = std::u16string(20'000, u'a');
    n.start = device_time_in(3600);
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(db->insert(n)) << platform::describe_last_error();
    EXPECT_GT(fs::file_size(log), 2u * platform::notify::Database::kLogFileLimit);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
  }
  // The writers' last commit.
  ASSERT_TRUE(db->log("test", "{}"));
  EXPECT_TRUE(
      wait_until([&] { return fs::file_size(log) <= platform::notify::Database::kLogFileLimit; },
                 std::chrono::seconds(10)))
      << fs::file_size(log) << read_file(folder / "service.err");
}

}  // namespace
}  // namespace morrowset::test
