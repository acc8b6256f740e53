// The database file: how it is made and upgraded, and that a damaged or foreign file is
// reported, not replaced.
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/notify/Database.h"
#include "platform/notify/DatabaseSchema.h"
#include "platform/notify/DeviceDirectory.h"
#include "tests/platform/notify/NotifyFixture.h"
#include "tests/support/Files.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

const std::string kCurrentVersionText = std::to_string(platform::notify::kSchemaVersion);
const char* const kCurrentVersion = kCurrentVersionText.c_str();
const std::string kNewerVersion =
    "schema version " + std::to_string(platform::notify::kSchemaVersion + 1);

namespace fs = std::filesystem;
using platform::notify::Database;

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Runs SQL on a file with SQLite directly, as another program would.
void run_sql(const fs::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::string query_text(const fs::path& file, const char* sql, int column = 0) {
  sqlite3* db = nullptr;
  std::string result;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
      result = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return result;
}

using DatabaseFile = NotifyTest;

TEST_F(DatabaseFile, IsCreatedPrivateMarkedAndWriteAheadLogged) {
  Database* db = platform::notify::shared();
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  ASSERT_TRUE(db->insert(notification(CNT_TIME, wall_time(2030, 6, 3, 7, 30))))
      << platform::describe_last_error();

  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  for (const fs::path& f : {file, fs::path(file.string() + "-wal")}) {
    SCOPED_TRACE(f.string());
    struct stat info {};
    ASSERT_EQ(::stat(f.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  EXPECT_EQ(query_text(file, "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(query_text(file, "PRAGMA application_id"), "1297249140");
  EXPECT_EQ(query_text(file, "PRAGMA user_version"), kCurrentVersion);
  // The service's query for the next firing uses the index, not a scan of every notification.
  const std::string plan =
      query_text(file,
                 "EXPLAIN QUERY PLAN SELECT key FROM notification WHERE type = 2 AND status = 0 "
                 "ORDER BY start_ticks, registration LIMIT 1",
                 3);
  EXPECT_NE(plan.find("notification_pending_time"), std::string::npos) << plan;
  EXPECT_EQ(platform::notify::shared()->integrity_check(), "ok");
}

// Makes a real database with some notifications, then closes it (its log merged into the file).
std::string real_database_bytes(const fs::path& folder) {
  auto db = Database::open(folder);
  if (!db) return {};
  platform::notify::Notification n;
  n.type = CNT_TIME;
  n.application = std::u16string(200, u'a');
  n.start = wall_time(2030, 1, 1);
  for (int i = 0; i < 100; ++i) (void)db->insert(n);
  db.reset();
  return read_file(folder / platform::notify::kDatabaseName);
}

struct BadFile {
  const char* label;
  DWORD code;
  const char* says;  // part of the detail line
  void (*make)(const fs::path& file);
};

TEST_F(DatabaseFile, DamagedOrForeignFileIsReportedAndLeftUnchanged) {
  const BadFile rows[] = {
      {"random bytes", ERROR_FILE_CORRUPT, "damaged",
       [](const fs::path& file) {
         std::mt19937 random(42);
         std::string bytes(8192, '\0');
         for (char& c : bytes) c = static_cast<char>(random());
         write_file(file, bytes);
       }},
      {"a real database cut in half", ERROR_FILE_CORRUPT, "damaged",
       [](const fs::path& file) {
         const std::string bytes = real_database_bytes(file.parent_path());
         ASSERT_GT(bytes.size(), 8192u);
         write_file(file, bytes.substr(0, bytes.size() / 2));
       }},
      {"a real database with a page overwritten", ERROR_FILE_CORRUPT, "damaged",
       [](const fs::path& file) {
         std::string bytes = real_database_bytes(file.parent_path());
         ASSERT_GT(bytes.size(), 3 * 4096u);
         for (std::size_t i = 2 * 4096; i < 2 * 4096 + 200; ++i) bytes[i] = '\x55';
         write_file(file, bytes);
       }},
      {"another program's SQLite file", ERROR_BAD_FORMAT, "another program",
       [](const fs::path& file) {
         run_sql(file, "CREATE TABLE contacts (name TEXT); INSERT INTO contacts VALUES ('x');");
       }},
      {"another program's marked SQLite file", ERROR_BAD_FORMAT, "application id 0x12345678",
       [](const fs::path& file) {
         run_sql(file, "PRAGMA application_id = 305419896; CREATE TABLE t (x);");
       }},
      // Written by a newer version of this program: refused rather than misread.
      {"a newer schema", ERROR_BAD_FORMAT, kNewerVersion.c_str(),
       [](const fs::path& file) {
         (void)real_database_bytes(file.parent_path());
         run_sql(file, ("PRAGMA journal_mode = DELETE; PRAGMA user_version = " +
                        std::to_string(platform::notify::kSchemaVersion + 1) + ";")
                           .c_str());
       }},
      // Our marks over a table this version cannot read: refused at open, not when first read.
      {"our marks over another notification table", ERROR_BAD_FORMAT,
       "notification table has the columns key start ",
       [](const fs::path& file) {
         run_sql(file, ("PRAGMA application_id = 1297249140; PRAGMA user_version = " +
                        std::string(kCurrentVersion) +
                        "; CREATE TABLE notification (key INTEGER PRIMARY KEY, start INTEGER);")
                           .c_str());
       }},
  };
  for (const BadFile& row : rows) {
    SCOPED_TRACE(row.label);
    TempDevice device;
    const fs::path file = device.path() / platform::notify::kDatabaseName;
    row.make(file);
    for (const char* extra : {"-wal", "-shm"}) fs::remove(file.string() + extra);
    const std::string before = read_file(file);
    ASSERT_FALSE(before.empty());

    SetLastError(0);
    EXPECT_EQ(Database::open(device.path()), nullptr);
    EXPECT_EQ(GetLastError(), row.code);
    const std::string detail = platform::last_error_detail();
    EXPECT_NE(detail.find(file.string()), std::string::npos) << detail;
    EXPECT_NE(detail.find(row.says), std::string::npos) << detail;

    // The shared connection fails the same way, each time it is asked for.
    for (int attempt = 0; attempt < 2; ++attempt) {
      SetLastError(0);
      EXPECT_EQ(platform::notify::shared(), nullptr);
      EXPECT_EQ(GetLastError(), row.code);
    }
    EXPECT_EQ(platform::describe_last_error(),
              detail + " (error " + std::to_string(row.code) + ")");

    EXPECT_EQ(read_file(file), before);
  }
}

// Overwrites the start of the page that holds a notification table's leaf with the first keys:
// not on the right edge that opening reads.
void damage_first_leaf(const fs::path& file, std::string& bytes) {
  const std::size_t page = std::stoul(
      query_text(file,
                 "SELECT pageno FROM dbstat WHERE name = 'notification' AND pagetype = 'leaf' "
                 "ORDER BY pageno LIMIT 1"));
  ASSERT_GT(bytes.size(), page * 4096);
  for (std::size_t i = (page - 1) * 4096; i < (page - 1) * 4096 + 200; ++i) bytes[i] = '\x55';
  write_file(file, bytes);
  for (const char* extra : {"-wal", "-shm"}) fs::remove(file.string() + extra);
}

TEST_F(DatabaseFile, DamageAmongTheNotificationsIsFoundByTheFullCheckAndByTheCallsThatMeetIt) {
  // Opening reads the same few pages at any size; the full walk is the service's and the
  // tool's check, and a call that reads the damaged page fails on its own.
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  std::string bytes = real_database_bytes(m_device.path());
  damage_first_leaf(file, bytes);

  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto report = db->quick_check();
  ASSERT_TRUE(report.has_value()) << platform::describe_last_error();
  EXPECT_NE(*report, "ok");
  SetLastError(0);
  EXPECT_FALSE(db->verify());
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_NE(platform::last_error_detail().find(file.string() + " is damaged"), std::string::npos)
      << platform::last_error_detail();
  SetLastError(0);
  EXPECT_FALSE(db->all().has_value());
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  SetLastError(0);
  EXPECT_FALSE(db->get(1).has_value());
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  db.reset();
  EXPECT_TRUE(read_file(file) == bytes) << "the file was changed";
}

TEST_F(DatabaseFile, AnOlderFileWithDamageIsNotUpgraded) {
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  (void)real_database_bytes(m_device.path());
  run_sql(file,
          "PRAGMA journal_mode = DELETE; PRAGMA user_version = 2; "
          "ALTER TABLE device_state DROP COLUMN time_zone;");
  std::string bytes = read_file(file);
  damage_first_leaf(file, bytes);

  SetLastError(0);
  EXPECT_EQ(Database::open(m_device.path()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_NE(platform::last_error_detail().find("damaged"), std::string::npos)
      << platform::last_error_detail();
  EXPECT_TRUE(read_file(file) == bytes) << "the file was changed";
}

TEST_F(DatabaseFile, DamageInTheEventLogFailsEachCallThatTouchesIt) {
  // Opening reads a few pages of the notifications, none of the log: the damage shows on use.
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  std::string bytes = real_database_bytes(m_device.path());
  const std::size_t root =
      std::stoul(query_text(file, "SELECT rootpage FROM sqlite_master WHERE name = 'event_log'"));
  ASSERT_GT(bytes.size(), root * 4096);
  for (std::size_t i = (root - 1) * 4096; i < (root - 1) * 4096 + 200; ++i) bytes[i] = '\x55';
  write_file(file, bytes);
  for (const char* extra : {"-wal", "-shm"}) fs::remove(file.string() + extra);

  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto keys = db->keys();
  ASSERT_TRUE(keys.has_value()) << platform::describe_last_error();
  EXPECT_EQ(keys->size(), 100u);

  SetLastError(0);
  EXPECT_FALSE(db->log("test", "{}"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_NE(platform::last_error_detail().find(file.string() + " is damaged"), std::string::npos)
      << platform::last_error_detail();
  // A registration logs in its own transaction, so it fails whole: no notification without its log.
  platform::notify::Notification n;
  n.type = CNT_TIME;
  n.application = u"\\a.exe";
  n.start = wall_time(2030, 1, 1);
  SetLastError(0);
  EXPECT_FALSE(db->insert(n).has_value());
  EXPECT_EQ(GetLastError(), ERROR_FILE_CORRUPT);
  EXPECT_EQ(db->keys(), keys);
  db.reset();
  EXPECT_EQ(read_file(file), bytes);
}

// The file exactly as the first version of the program made it: the upgrade must take such a
// file as it is found on a device.
constexpr const char* kVersion1File = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE notification (
  key INTEGER PRIMARY KEY AUTOINCREMENT,
  registration INTEGER NOT NULL UNIQUE,
  type INTEGER NOT NULL,
  event INTEGER NOT NULL,
  application BLOB NOT NULL,
  arguments BLOB,
  start_ticks INTEGER,
  end_ticks INTEGER,
  status INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX notification_pending_time ON notification (start_ticks, registration)
  WHERE type = 2 AND status = 0;
CREATE TABLE device_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  power TEXT NOT NULL DEFAULT 'on' CHECK (power IN ('on', 'unattended', 'suspended')),
  clock_offset INTEGER NOT NULL DEFAULT 0
);
INSERT INTO device_state (id) VALUES (1);
CREATE TABLE event_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  fields TEXT NOT NULL
);
PRAGMA application_id = 1297249140;
PRAGMA user_version = 1;
)sql";

// The schema's text as SQLite keeps it: tables and indexes by name.
std::string schema_text(const fs::path& file) {
  sqlite3* db = nullptr;
  std::string text;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master ORDER BY name", -1, &s,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(s) == SQLITE_ROW) {
        for (int column : {0, 1}) {
          const auto* value = sqlite3_column_text(s, column);
          text += value != nullptr ? reinterpret_cast<const char*>(value) : "";
          text += '\n';
        }
      }
    }
    sqlite3_finalize(s);
  }
  sqlite3_close(db);
  return text;
}

// A version-4 device keeps its notifications and its state, and its host power starts off.
TEST_F(DatabaseFile, AVersion4FileIsUpgradedWithHostPowerOffAndNoResume) {
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  (void)real_database_bytes(m_device.path());
  run_sql(file,
          "PRAGMA journal_mode = DELETE; PRAGMA user_version = 4; "
          "ALTER TABLE device_state DROP COLUMN host_power; "
          "ALTER TABLE device_state DROP COLUMN resume_wall_ms; "
          "ALTER TABLE device_state DROP COLUMN resume_monotonic_us; "
          "ALTER TABLE device_state DROP COLUMN resume_alarm_ms; "
          "ALTER TABLE device_state DROP COLUMN resume_woken_by_us; "
          "ALTER TABLE device_state DROP COLUMN wake_note; "
          "ALTER TABLE notification DROP COLUMN registered_ticks; "
          "UPDATE device_state SET power = 'unattended', clock_offset = 1234, "
          "time_zone = 'Europe/Berlin';");
  const std::string log_before = query_text(file, "SELECT count(*) FROM event_log");

  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  EXPECT_EQ(query_text(file, "PRAGMA user_version"), kCurrentVersion);
  EXPECT_EQ(db->keys().value_or(std::vector<std::int64_t>{}).size(), 100u);
  EXPECT_EQ(db->power_state(), platform::notify::PowerState::Unattended);
  EXPECT_EQ(db->clock_offset(), platform::core::Ticks{1234});
  EXPECT_EQ(db->time_zone(), "Europe/Berlin");
  EXPECT_EQ(db->host_power(), false);
  const Database::LastResume resume = db->last_host_resume();
  EXPECT_TRUE(resume.read) << platform::describe_last_error();
  EXPECT_EQ(resume.resume, std::nullopt);
  EXPECT_EQ(db->wake_note(), std::string());
  EXPECT_EQ(query_text(file, "SELECT count(*) FROM event_log"), log_before);
  // Registered before the instant was kept: its start reads at its first instant, as before.
  const auto old = db->get(db->keys().value().front());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->registered, std::nullopt);
  // One registered now keeps when, and a replacement renews it.
  const platform::core::DeviceTime before = platform::core::DeviceClock::now();
  const auto added = db->insert(*old);
  ASSERT_TRUE(added) << platform::describe_last_error();
  const platform::core::DeviceTime after = platform::core::DeviceClock::now();
  const auto fresh_one = db->get(*added);
  ASSERT_TRUE(fresh_one && fresh_one->registered);
  EXPECT_GE(*fresh_one->registered, before);
  EXPECT_LE(*fresh_one->registered, after);
  ASSERT_TRUE(db->replace(*added, *old));
  EXPECT_GE(db->get(*added)->registered.value_or(platform::core::DeviceTime{}), after);
  TempDevice fresh;
  ASSERT_NE(Database::open(fresh.path()), nullptr);
  EXPECT_EQ(schema_text(file), schema_text(fresh.path() / platform::notify::kDatabaseName));
}

TEST_F(DatabaseFile, AVersion1FileIsUpgradedAndItsClaimsKeepTheirDue) {
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  const std::int64_t start = platform::core::to_ticks(wall_time(2030, 1, 1, 8, 0)).value().count();
  const auto handle = [](std::int64_t key) {
    return std::to_string(
        reinterpret_cast<std::uintptr_t>(platform::core::notification_handle(key)));
  };
  const std::int64_t due = (std::int64_t{1} << 60) + 1;  // beyond a double's exact integers
  // As a version-1 program leaves them: 1 pending; 2 claimed, claimed before too; 3 claimed, its
  // record gone from the log; 4 signalled for good. "\a.exe" as UTF-16 code units.
  const std::string rows =
      "INSERT INTO notification VALUES "
      "(1, 1, 2, 0, X'5C0061002E00650078006500', X'410042004300', " +
      std::to_string(start) +
      ", NULL, 0), "
      "(2, 2, 2, 0, X'5C0061002E00650078006500', NULL, " +
      std::to_string(start) +
      ", NULL, 2), "
      "(3, 3, 2, 0, X'5C0061002E00650078006500', X'', " +
      std::to_string(start) +
      ", NULL, 2), "
      "(4, 4, 2, 0, X'5C0061002E00650078006500', X'', " +
      std::to_string(start) +
      ", NULL, 1);"
      "INSERT INTO event_log (at, kind, fields) VALUES "
      "(1, 'claim', '{\"handle\":" +
      handle(2) +
      ",\"due\":5}'), "
      "(2, 'claim', '{\"handle\":" +
      handle(4) +
      ",\"due\":6}'), "
      "(3, 'claim', '{\"handle\":" +
      handle(2) + ",\"due\":" + std::to_string(due) +
      "}'), "
      "(4, 'start', '{\"handle\":" +
      handle(3) + ",\"due\":7}');";
  run_sql(file, kVersion1File);
  run_sql(file, rows.c_str());
  ASSERT_EQ(query_text(file, "PRAGMA user_version"), "1");

  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  EXPECT_EQ(query_text(file, "PRAGMA user_version"), kCurrentVersion);
  EXPECT_EQ(db->time_zone(), std::string()) << "an upgraded device follows the host's zone";

  const auto claims = db->claimed();
  ASSERT_TRUE(claims) << platform::describe_last_error();
  ASSERT_EQ(claims->size(), 2u);
  EXPECT_EQ((*claims)[0].n.key, 2);
  EXPECT_EQ((*claims)[0].due, host_ticks(due)) << "the newest claim record gives the due instant";
  EXPECT_EQ((*claims)[1].n.key, 3);
  EXPECT_EQ((*claims)[1].due, std::nullopt) << "only a claim record counts, not a start";

  // Nothing else changes: the notifications, their order, their fields, and the log.
  const auto all = db->all();
  ASSERT_TRUE(all);
  ASSERT_EQ(all->size(), 4u);
  for (std::int64_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i + 1);
    const platform::notify::Notification& n = (*all)[static_cast<std::size_t>(i)];
    EXPECT_EQ(n.key, i + 1);
    EXPECT_EQ(n.application, u"\\a.exe");
    EXPECT_EQ(platform::core::to_ticks(n.start)->count(), start);
  }
  EXPECT_EQ((*all)[0].arguments, u"ABC");
  EXPECT_FALSE((*all)[1].has_arguments);
  EXPECT_EQ((*all)[0].status, 0u);
  EXPECT_TRUE((*all)[1].claimed);
  EXPECT_FALSE((*all)[3].claimed);
  EXPECT_EQ((*all)[3].status, CNS_SIGNALLED);
  EXPECT_EQ(db->earliest_pending().next->key, 1);
  const auto log = db->log_after(0);
  ASSERT_TRUE(log);
  ASSERT_EQ(log->size(), 4u);
  EXPECT_EQ((*log)[2].fields, "{\"handle\":" + handle(2) + ",\"due\":" + std::to_string(due) + "}");
  EXPECT_EQ(db->integrity_check(), "ok");

  // The upgraded file is the one a new file is, and it is upgraded once: opening it again keeps
  // what the upgrade found, and a new claim keeps its own due.
  TempDevice fresh;
  ASSERT_NE(Database::open(fresh.path()), nullptr);
  EXPECT_EQ(schema_text(file), schema_text(fresh.path() / platform::notify::kDatabaseName));
  db.reset();
  db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  ASSERT_TRUE(db->release(2));
  ASSERT_TRUE(db->claim(1, host_ticks(11)));
  const auto after = db->claimed();
  ASSERT_TRUE(after && after->size() == 2u);
  EXPECT_EQ((*after)[0].n.key, 1);
  EXPECT_EQ((*after)[0].due, host_ticks(11));
  EXPECT_EQ((*after)[1].due, std::nullopt);
}

// Megabytes into the write-ahead log and out again, by another program that leaves the log as it
// is: 5 MB is well past the thousand pages at which SQLite copies a log into the file by itself.
void grow_log(const fs::path& file, int megabytes) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  sqlite3_wal_autocheckpoint(db, 0);
  char* error = nullptr;
  const std::string sql = "INSERT INTO event_log (at, kind, fields) VALUES (0, 'filler', hex(" +
                          std::string("zeroblob(") + std::to_string(megabytes * 500'000) +
                          ")));DELETE FROM event_log WHERE kind = 'filler'";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

// A copy of the log into the file (a checkpoint) costs a flush of the file besides the commit's
// own: a scheduled run's commit of its re-arm would carry it before its command starts.
TEST_F(DatabaseFile, OnlyTheServicesCommitsCopyALongLogIntoTheFile) {
  struct Case {
    const char* label;
    bool service;
    int megabytes;  // into the log
    bool copied;
  };
  for (const Case& c :
       {Case{"another process's commit leaves the log to the service", false, 5, false},
        Case{"the service's commit copies it", true, 5, true},
        Case{"anyone's copies a log the service let grow long", false, 20, true}}) {
    SCOPED_TRACE(c.label);
    const TempDevice folder;
    const fs::path file = folder.path() / platform::notify::kDatabaseName;
    const std::unique_ptr<Database> db = Database::open(folder.path());
    ASSERT_TRUE(db);
    if (c.service) db->checkpoint_on_commit();
    grow_log(file, c.megabytes);
    ASSERT_TRUE(db->log("test", "{}"));
    EXPECT_EQ(fs::file_size(file) > 1'000'000, c.copied) << fs::file_size(file);
  }
}

// Mended: a side file SQLite was removing as its last connection closed was seen with no link
// left and the sound database refused ("-shm has 0 links"), now and then.
TEST_F(DatabaseFile, ASideFileBeingRemovedByTheLastConnectionIsNoReasonToRefuse) {
  ASSERT_NE(Database::open(m_device.path()), nullptr) << platform::describe_last_error();
  // Another process opens and closes the database as fast as it can, as `list` calls do; each
  // close of its last connection removes the side files.
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    for (;;) (void)Database::open(m_device.path());
  }
  int refused = 0;
  std::string said;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  for (int opened = 0; std::chrono::steady_clock::now() < until || opened < 200; ++opened) {
    if (Database::open(m_device.path()) == nullptr) {
      ++refused;
      said = platform::last_error_detail();
    }
  }
  ::kill(other, SIGKILL);
  ::waitpid(other, nullptr, 0);
  EXPECT_EQ(refused, 0) << said;
}

TEST_F(DatabaseFile, SomethingElseInItsPlaceIsRefused) {
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  fs::remove(file);
  fs::create_directory(file);
  EXPECT_EQ(Database::open(m_device.path()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_NE(platform::last_error_detail().find("not a regular file"), std::string::npos);
  EXPECT_TRUE(fs::is_directory(file));
}

void side_file(const fs::path& database, const char* suffix, mode_t mode) {
  const std::string name = database.string() + suffix;
  write_file(name, "");
  ::chmod(name.c_str(), mode);
}

struct FileFault {
  const char* label;
  const char* file;  // the file the line must name: "" the database, "-wal" or "-shm"
  const char* says;
  void (*make)(const fs::path& database);
};

TEST_F(DatabaseFile, AFileOthersCouldChangeOrNoOneCanWriteIsRefusedNamingIt) {
  const FileFault rows[] = {
      {"read-only", "", "chmod 600", [](const fs::path& f) { ::chmod(f.c_str(), 0400); }},
      {"writable by group", "", "chmod 600", [](const fs::path& f) { ::chmod(f.c_str(), 0660); }},
      {"writable by all", "", "chmod 600", [](const fs::path& f) { ::chmod(f.c_str(), 0666); }},
      {"a second hard link", "", "2 links",
       [](const fs::path& f) { fs::create_hard_link(f, f.parent_path() / "copy.db"); }},
      // Left by a program that opened the database while it was read-only.
      {"a read-only -shm", "-shm", "chmod 600",
       [](const fs::path& f) { side_file(f, "-shm", 0400); }},
      {"a -wal others can write", "-wal", "chmod 600",
       [](const fs::path& f) { side_file(f, "-wal", 0666); }},
  };
  for (const FileFault& row : rows) {
    SCOPED_TRACE(row.label);
    TempDevice device;
    const fs::path file = device.path() / platform::notify::kDatabaseName;
    ASSERT_NE(Database::open(device.path()), nullptr) << platform::describe_last_error();
    for (const char* extra : {"-wal", "-shm"}) fs::remove(file.string() + extra);
    row.make(file);
    const auto sides_before =
        fs::exists(file.string() + "-shm") + fs::exists(file.string() + "-wal");

    SetLastError(0);
    EXPECT_EQ(Database::open(device.path()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    const std::string detail = platform::last_error_detail();
    EXPECT_NE(detail.find(file.string() + row.file + " "), std::string::npos) << detail;
    EXPECT_NE(detail.find(row.says), std::string::npos) << detail;
    // No side file was made with a mode the database does not have.
    EXPECT_EQ(fs::exists(file.string() + "-shm") + fs::exists(file.string() + "-wal"),
              sides_before);
  }
}

TEST_F(DatabaseFile, AReadableDatabaseOnlyTheOwnerCanWriteIsUsed) {
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  ASSERT_NE(Database::open(m_device.path()), nullptr);
  for (mode_t mode : {0600, 0640, 0644}) {
    SCOPED_TRACE(mode);
    ::chmod(file.c_str(), mode);
    auto db = Database::open(m_device.path());
    ASSERT_NE(db, nullptr) << platform::describe_last_error();
    EXPECT_TRUE(db->log("test", "{}")) << platform::describe_last_error();
  }
}

TEST_F(DatabaseFile, AnEmptyFileBecomesANewDatabase) {
  // An empty file holds nothing to lose, as when another process has only just created it.
  const fs::path file = m_device.path() / platform::notify::kDatabaseName;
  write_file(file, "");
  ::chmod(file.c_str(), 0600);
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  EXPECT_EQ(db->keys(), std::vector<std::int64_t>{});
  EXPECT_EQ(db->power_state(), platform::notify::PowerState::On);
  EXPECT_EQ(db->clock_offset(), platform::core::Ticks{0});
}

}  // namespace
}  // namespace morrowset::test
