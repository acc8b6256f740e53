// Opening the notification database: the file made ours, its marks and schema version checked,
// write-ahead logging, and the upgrade of an older file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/notify/DatabaseImpl.h"
#include "platform/notify/DatabaseSchema.h"
#include "platform/notify/DeviceDirectory.h"
#include "winerror.h"

namespace platform::notify {
namespace {

using sqlite::Statement;
using sqlite::Transaction;

constexpr std::chrono::milliseconds kBusyTimeout{30'000};
// How long a writer waits for the lock before it looks for a stopped command holding it.
constexpr std::chrono::milliseconds kStoppedCommandAfter{1'000};

std::int64_t pragma_value(sqlite3* db, const char* pragma) {
  Statement s(db, pragma);
  s.step_row();
  return s.int64(0);
}

// SQLite's own busy timeout sleeps 1 ms, then 2, 5, 10 ms and more between attempts, so a write
// that meets another process's commit (a few hundred microseconds of fsync) loses a millisecond
// or more: the scheduled run re-arms while the service records the firing that started it. This
// looks again after an eighth of the time waited so far (50 us at least, 2 ms at most): a lock
// is noticed soon after it is released, at little cost while it is held for long. Gives up after
// the same timeout.
int retry_while_busy(void* context, int attempt) {
  using namespace std::chrono;
  auto& wait = *static_cast<BusyWait*>(context);
  const auto now = steady_clock::now();
  if (attempt == 0) wait.since = wait.looked = now;
  const auto waited = now - wait.since;
  if (waited >= kBusyTimeout) return 0;
  // A dialog command holds the lock for milliseconds; one that has kept it this long may be
  // stopped, and then nothing else would ever end its transaction.
  if (waited >= kStoppedCommandAfter && now - wait.looked >= milliseconds(200)) {
    wait.looked = now;
    (void)end_stopped_command(wait.folder);
  }
  std::this_thread::sleep_for(
      std::clamp<steady_clock::duration>(waited / 8, microseconds(50), milliseconds(2)));
  return 1;
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What is wrong with an existing database file or side file, as a line naming it and the fix;
// empty when it is usable. SQLite gives the -wal and -shm files it creates the database's mode,
// so a database the owner cannot write would start side files nobody can write later, and a
// database it cannot write is opened read-only without a word.
std::string unusable(const std::string& name, const struct stat& info) {
  const std::string what = "the notification database file " + name;
  if (!S_ISREG(info.st_mode)) return what + " is not a regular file";
  if (info.st_uid != ::geteuid()) {
    return what + " belongs to user " + std::to_string(info.st_uid) + ", not to this user";
  }
  if ((info.st_mode & (S_IRUSR | S_IWUSR)) != (S_IRUSR | S_IWUSR)) {
    return what + " cannot be read and written by its owner (mode " + mode_text(info.st_mode) +
           "); make it 0600 (chmod 600 " + name + ")";
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return what + " is writable by group or others (mode " + mode_text(info.st_mode) +
           "); make it 0600 (chmod 600 " + name + ")";
  }
  if (info.st_nlink != 1) {
    return what + " has " + std::to_string(info.st_nlink) +
           " links, so it can be changed under another name; keep one copy of it (cp, then rm "
           "the others)";
  }
  return {};
}

// The file must be ours before SQLite sees it: created here with mode 0600 (SQLite gives its
// -wal and -shm files the same mode), or an existing regular file of this user that only this
// user can change, under this one name; and so must any side file already there.
bool prepare_file(const std::filesystem::path& file) {
  const std::string name = file.string();
  for (const char* side : {"-wal", "-shm"}) {
    struct stat info {};
    const std::string side_name = name + side;
    if (::lstat(side_name.c_str(), &info) != 0) continue;
    // Removed as it was looked at: SQLite deletes the side files as the last connection to the
    // database closes, and a file with no name left is no copy anyone can change.
    if (info.st_nlink == 0) continue;
    if (const std::string why = unusable(side_name, info); !why.empty()) {
      fail(ERROR_ACCESS_DENIED, why);
      return false;
    }
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) {
        fail(ERROR_ACCESS_DENIED, "the notification database " + name + " is not a regular file");
        return false;
      }
      if (const std::string why = unusable(name, info); !why.empty()) {
        fail(ERROR_ACCESS_DENIED, why);
        return false;
      }
      return true;
    }
    if (errno != ENOENT) break;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return true;
    }
    // Another process created it in between: examine theirs.
    if (errno != EEXIST) break;
  }
  const int error = errno;
  fail(error == EACCES || error == EPERM ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT,
       "cannot create the notification database " + name + ": " + std::strerror(error));
  return false;
}

Refusal not_ours(const std::filesystem::path& file, const std::string& why) {
  return Refusal{ERROR_BAD_FORMAT, "the file " + file.string() +
                                       " is not a notification database " +
                                       "of this program: " + why + "; it was left unchanged"};
}

// Reads the format marks without writing anything: a foreign or damaged file stays as it is.
// Returns the schema version (0 for an empty file).
std::int64_t check_format(sqlite3* db, const std::filesystem::path& file) {
  const std::int64_t application = pragma_value(db, "PRAGMA application_id");
  const std::int64_t version = pragma_value(db, "PRAGMA user_version");
  if (application == 0 && version == 0) {
    if (pragma_value(db, "SELECT count(*) FROM sqlite_master") != 0) {
      throw not_ours(file, "it is another program's SQLite database");
    }
    return 0;
  }
  if (application != kApplicationId) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%08llx",
                  static_cast<unsigned long long>(application) & 0xffffffffULL);
    throw not_ours(
        file, std::string("it is another program's SQLite database (application id ") + id + ")");
  }
  if (version > kSchemaVersion) {
    throw not_ours(file, "its schema version " + std::to_string(version) +
                             " is newer than this program knows (" +
                             std::to_string(kSchemaVersion) + ")");
  }
  if (version < 1) throw not_ours(file, "it carries our mark but no schema version");
  // What every open checks costs the same at any size (DatabaseSchema.h); the walk of every page
  // is left to where it is paid once. Damage found later fails the call that meets it.
  // An older file is walked whole before anything switches its journal or upgrades it, so a
  // damaged one is left exactly as it was found; that is paid once, at its upgrade.
  if (version == kSchemaVersion) {
    check_definition(db, file);
  } else if (std::string report = quick_check_report(db); report != "ok") {
    throw sqlite::Error{SQLITE_CORRUPT, report, "PRAGMA quick_check"};
  }
  return version;
}

void use_wal(sqlite3* db) {
  Statement mode(db, "PRAGMA journal_mode = WAL");
  // Switching a new file to WAL needs it to itself, and SQLite reports a conflict at once
  // instead of waiting; this only happens while several processes open a brand-new file.
  const auto deadline = std::chrono::steady_clock::now() + kBusyTimeout;
  for (int attempt = 0;; ++attempt) {
    try {
      mode.step_row();
      break;
    } catch (const sqlite::Error& e) {
      if ((e.code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline) throw;
      mode.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempt, 20)));
    }
  }
  if (mode.text(0) != "wal") {
    throw sqlite::Error{SQLITE_CANTOPEN,
                        "cannot switch to write-ahead logging (journal mode " + mode.text(0) + ")",
                        "PRAGMA journal_mode = WAL"};
  }
}

void migrate(sqlite3* db, const std::filesystem::path& file) {
  in_write_transaction(db, [&] {
    // Checked again under the write lock: another process may have upgraded it meanwhile.
    const std::int64_t version = check_format(db, file);
    if (version >= kSchemaVersion) return;
    upgrade_schema(db, version);
    check_definition(db, file);
  });
}

}  // namespace

Database::Database(std::unique_ptr<DatabaseImpl> impl)
    : NotificationRecords(*impl),
      RecordBatch(*impl),
      Claims(*impl),
      DeviceStateRow(*impl),
      EventLogRecords(*impl),
      FileUpkeep(*impl),
      m_connection(std::move(impl)) {}
Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::filesystem::path& device_folder) {
  auto impl = std::make_unique<DatabaseImpl>();
  impl->folder = device_folder;
  impl->file = device_folder / kDatabaseName;
  if (!prepare_file(impl->file)) return nullptr;

  sqlite3* raw = nullptr;
  // Every use of the connection runs under DatabaseImpl's own mutex (DatabaseImpl::run), so
  // SQLite's lock of it, taken again for each call down to each column read, only costs: about a
  // tenth of a listing.
  const int rc = sqlite3_open_v2(impl->file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  impl->db.reset(raw);
  if (rc != SQLITE_OK) {
    fail(code_for(rc), "cannot open the notification database " + impl->file.string() + ": " +
                           (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    return nullptr;
  }
  sqlite3_extended_result_codes(raw, 1);
  if (sqlite3_db_readonly(raw, "main") == 1) {
    // The file was writable a moment ago; SQLite fell back to reading it (a read-only mount).
    fail(ERROR_ACCESS_DENIED, "the notification database " + impl->file.string() +
                                  " can only be read here; it must be writable");
    return nullptr;
  }
  impl->busy_handler = retry_while_busy;
  impl->busy_wait.folder = device_folder;
  impl->wait_when_busy();

  const std::filesystem::path file = impl->file;
  try {
    std::int64_t version = 0;
    {
      // One snapshot: another process may be creating the schema while this one looks.
      Transaction read(raw, Transaction::Kind::Read);
      version = check_format(raw, file);
      read.commit();
    }
    use_wal(raw);
    sqlite::exec(raw, "PRAGMA synchronous = FULL");
    // Without a limit the log keeps the largest size it ever reached, however briefly.
    sqlite::exec(raw, ("PRAGMA journal_size_limit = " + std::to_string(kLogFileLimit)).c_str());
    // A commit that copies the log into the file flushes the file too: that is the service's
    // upkeep (checkpoint_on_commit), others' only for a log it let grow long.
    sqlite3_wal_autocheckpoint(raw, kAnyoneCheckpointFrames);
    if (version < kSchemaVersion) migrate(raw, file);
  } catch (const Refusal& r) {
    fail(r.code, r.detail);
    return nullptr;
  } catch (const sqlite::Error& e) {
    const DWORD code = code_for(e.code);
    fail(code, code == ERROR_FILE_CORRUPT
                   ? damaged(file, e.message)
                   : "cannot open the notification database " + file.string() + ": " + e.message +
                         " (" + e.doing + ")");
    return nullptr;
  }
  return std::unique_ptr<Database>(new Database(std::move(impl)));
}

std::optional<std::string> FileUpkeep::integrity_check() {
  return m_impl.run([&] {
    Statement check(m_impl.db.get(), "PRAGMA integrity_check");
    std::string report;
    while (check.step()) {
      if (!report.empty()) report += "; ";
      report += check.text(0);
    }
    return report;
  });
}

}  // namespace platform::notify
