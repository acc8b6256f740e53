// The notification database over SQLite: opening (with its checks and migration) and each call.
#include "platform/notify/Database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "platform/notify/ServiceWake.h"
#include "platform/notify/Sqlite.h"
#include "winerror.h"

namespace platform::notify {
namespace {

using sqlite::Statement;
using sqlite::Transaction;

// "MRst": marks the file as ours, so another program's SQLite file is never taken over.
constexpr std::int64_t kApplicationId = 0x4D527374;
constexpr std::int64_t kSchemaVersion = 1;
constexpr int kBusyTimeoutMs = 30'000;

// Walked page by page at each open: the notifications and their indexes, so a damaged schedule
// is reported before anything is read from it. Not the whole file: with the event log at its
// kLogLimit records that walk takes about 3.5 ms, paid by every process and so by every
// scheduled command before it starts; this one about 0.2 ms. Damage elsewhere shows when a call
// reads or writes the damaged page: SQLite reports SQLITE_CORRUPT, and that call fails with
// ERROR_FILE_CORRUPT, leaving the file as it is.
constexpr const char* kCheckOnOpen = "PRAGMA quick_check(notification)";

constexpr const char* kSchemaV1 = R"sql(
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
static_assert(kApplicationId == 1297249140);
static_assert(CNT_TIME == 2);

// A refusal that is not SQLite's: an unknown key, a bad record, a file that is not ours.
struct Refusal {
  DWORD code;
  std::string detail;
};

DWORD code_for(int sqlite_code) {
  switch (sqlite_code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return ERROR_FILE_CORRUPT;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN:
      return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
    case SQLITE_IOERR:
      return ERROR_WRITE_FAULT;
    default:
      return ERROR_DATABASE_FAILURE;
  }
}

bool is_zero(const SYSTEMTIME& st) {
  return st.wYear == 0 && st.wMonth == 0 && st.wDayOfWeek == 0 && st.wDay == 0 && st.wHour == 0 &&
         st.wMinute == 0 && st.wSecond == 0 && st.wMilliseconds == 0;
}

// All fields zero is "no time" (NULL); anything else must be a valid calendar time.
std::optional<std::int64_t> stored_time(const SYSTEMTIME& st, const char* which) {
  if (is_zero(st)) return std::nullopt;
  if (auto ticks = clock::to_ticks(st)) return ticks;
  throw Refusal{ERROR_INVALID_PARAMETER, std::string("not a valid ") + which + " time"};
}

SYSTEMTIME loaded_time(const Statement& row, int column) {
  if (row.is_null(column)) return {};
  return clock::from_ticks(row.int64(column)).value_or(SYSTEMTIME{});
}

std::string wall_text(const SYSTEMTIME& st) {
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{st.wYear},
                unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute},
                unsigned{st.wSecond});
  return text;
}

long long handle_value(std::int64_t key) {
  return static_cast<long long>(
      reinterpret_cast<std::uintptr_t>(handles::notification_handle(key)));
}

std::string change_fields(std::int64_t key, const Notification& n) {
  JsonLine fields;
  fields.number("handle", handle_value(key)).number("type", n.type).text("application",
                                                                         n.application);
  if (!is_zero(n.start)) fields.host_text("start", wall_text(n.start));
  return fields.str();
}

Refusal unknown_key(std::int64_t key) {
  return Refusal{ERROR_INVALID_HANDLE,
                 "no notification with handle " + std::to_string(reinterpret_cast<std::uintptr_t>(
                                                      handles::notification_handle(key)))};
}

// Resets a cached statement when its use ends, so no read stays open on the connection.
class Use {
 public:
  explicit Use(Statement& s) : m_s(s) {}
  ~Use() { m_s.reset(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  Statement* operator->() { return &m_s; }
  Statement& operator*() { return m_s; }

 private:
  Statement& m_s;
};

std::int64_t pragma_value(sqlite3* db, const char* pragma) {
  Statement s(db, pragma);
  s.step_row();
  return s.int64(0);
}

std::string damaged(const std::filesystem::path& file, const std::string& message) {
  return "the notification database " + file.string() + " is damaged (" + message +
         "); it was left unchanged";
}

// SQLite's own busy timeout sleeps 1 ms, then 2, 5, 10 ms and more between attempts, so a write
// that meets another process's commit (a few hundred microseconds of fsync) loses a millisecond
// or more: the scheduled run re-arms while the service records the firing that started it. This
// looks again after an eighth of the time waited so far (50 us at least, 2 ms at most): a lock
// is noticed soon after it is released, at little cost while it is held for long. Gives up after
// the same timeout.
int retry_while_busy(void* context, int attempt) {
  using namespace std::chrono;
  auto& since = *static_cast<steady_clock::time_point*>(context);
  const auto now = steady_clock::now();
  if (attempt == 0) since = now;
  const auto waited = now - since;
  if (waited >= milliseconds(kBusyTimeoutMs)) return 0;
  std::this_thread::sleep_for(std::clamp<steady_clock::duration>(
      waited / 8, microseconds(50), milliseconds(2)));
  return 1;
}

}  // namespace

struct Database::Impl {
  std::filesystem::path folder;
  std::filesystem::path file;
  std::chrono::steady_clock::time_point busy_since;  // for retry_while_busy; outlives db
  sqlite::Connection db;
  std::mutex mutex;
  std::unordered_map<const char*, std::unique_ptr<Statement>> statements;

  Statement& prepared(const char* sql) {
    auto& slot = statements[sql];
    if (!slot) slot = std::make_unique<Statement>(db.get(), sql, true);
    return *slot;
  }

  // Runs body under the lock; failures become the last error and an empty result.
  template <typename Body>
  auto run(Body&& body) -> std::optional<decltype(body())> {
    std::lock_guard lock(mutex);
    try {
      return body();
    } catch (const Refusal& r) {
      fail(r.code, r.detail);
    } catch (const sqlite::Error& e) {
      const DWORD code = code_for(e.code);
      fail(code, code == ERROR_FILE_CORRUPT ? damaged(file, e.message)
                                            : "notification database " + file.string() + ": " +
                                                  e.message + " (" + e.doing + ")");
    } catch (const std::bad_alloc&) {
      fail(ERROR_OUTOFMEMORY, "out of memory in the notification database");
    }
    return std::nullopt;
  }

  void append_log(std::int64_t at, std::string_view kind, std::string_view fields) {
    Use insert(prepared("INSERT INTO event_log (at, kind, fields) VALUES (?, ?, ?)"));
    insert->bind(1, at).bind_text(2, kind).bind_text(3, fields.empty() ? "{}" : fields);
    insert->step();
    const std::int64_t id = sqlite3_last_insert_rowid(db.get());
    // Ids only grow and records go from the front, so this keeps exactly the last kLogLimit.
    Use trim(prepared("DELETE FROM event_log WHERE id <= ?"));
    trim->bind(1, id - kLogLimit);
    trim->step();
  }

  Notification read_row(const Statement& row) const {
    Notification n;
    n.key = row.int64(0);
    n.order = row.int64(1);
    n.type = static_cast<DWORD>(row.int64(2));
    n.event = static_cast<DWORD>(row.int64(3));
    n.application = row.units(4);
    n.has_arguments = !row.is_null(5);
    n.arguments = row.units(5);
    n.start = loaded_time(row, 6);
    n.end = loaded_time(row, 7);
    // The status column holds 0 pending, 1 signalled, 2 claimed: signalled, its start not yet
    // confirmed by the service.
    const std::int64_t status = row.int64(8);
    n.claimed = status == 2;
    n.status = n.claimed ? CNS_SIGNALLED : static_cast<DWORD>(status);
    return n;
  }

  void bind_record(Statement& s, const Notification& n) {
    const auto start = stored_time(n.start, "start");
    const auto end = stored_time(n.end, "end");
    s.bind(1, n.type).bind(2, n.event).bind_units(3, n.application);
    if (n.has_arguments) {
      s.bind_units(4, n.arguments);
    } else {
      s.bind_null(4);
    }
    if (start) {
      s.bind(5, *start);
    } else {
      s.bind_null(5);
    }
    if (end) {
      s.bind(6, *end);
    } else {
      s.bind_null(6);
    }
  }

  std::optional<Notification> find(std::int64_t key) {
    Use select(
        prepared("SELECT key, registration, type, event, application, arguments, "
                 "start_ticks, end_ticks, status FROM notification WHERE key = ?"));
    select->bind(1, key);
    if (!select->step()) return std::nullopt;
    return read_row(*select);
  }

  void wake() {
    if (wake_service_at(folder)) return;
    const DWORD code = GetLastError();
    const std::string detail = last_error_detail();
    const std::string line = describe_last_error();
    const std::int64_t at = clock::device_now();
    (void)run([&] {
      Transaction tx(db.get(), Transaction::Kind::write);
      append_log(at, event_kind::kWakeFailed, JsonLine().host_text("error", line).str());
      tx.commit();
      return true;
    });
    // The change itself succeeded; the caller sees why the service was not reached.
    fail(code, detail);
  }
};

namespace {

// The file must be ours before SQLite sees it: created here with mode 0600 (SQLite gives its
// -wal and -shm files the same mode), or an existing regular file of this user.
bool prepare_file(const std::filesystem::path& file) {
  const std::string name = file.string();
  for (int attempt = 0; attempt < 2; ++attempt) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) == 0) {
      if (!S_ISREG(info.st_mode)) {
        fail(ERROR_ACCESS_DENIED, "the notification database " + name + " is not a regular file");
        return false;
      }
      if (info.st_uid != ::geteuid()) {
        fail(ERROR_ACCESS_DENIED, "the notification database " + name + " belongs to user " +
                                      std::to_string(info.st_uid) + ", not to this user");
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
  Statement check(db, kCheckOnOpen);
  check.step_row();
  if (std::string report = check.text(0); report != "ok") {
    for (char& c : report) {
      if (c == '\n') c = ' ';
    }
    throw sqlite::Error{SQLITE_CORRUPT, report, kCheckOnOpen};
  }
  return version;
}

void use_wal(sqlite3* db) {
  Statement mode(db, "PRAGMA journal_mode = WAL");
  // Switching a new file to WAL needs it to itself, and SQLite reports a conflict at once
  // instead of waiting; this only happens while several processes open a brand-new file.
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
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
  Transaction tx(db, Transaction::Kind::write);
  // Checked again under the write lock: another process may have created the schema meanwhile.
  if (check_format(db, file) == 0) sqlite::exec(db, kSchemaV1);
  tx.commit();
}

}  // namespace

Database::Database(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
Database::~Database() = default;

std::unique_ptr<Database> Database::open(const std::filesystem::path& device_folder) {
  auto impl = std::make_unique<Impl>();
  impl->folder = device_folder;
  impl->file = device_folder / device::kDatabaseName;
  if (!prepare_file(impl->file)) return nullptr;

  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(impl->file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  impl->db.reset(raw);
  if (rc != SQLITE_OK) {
    fail(code_for(rc), "cannot open the notification database " + impl->file.string() + ": " +
                           (raw != nullptr ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    return nullptr;
  }
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_handler(raw, retry_while_busy, &impl->busy_since);

  const std::filesystem::path file = impl->file;
  try {
    std::int64_t version = 0;
    {
      // One snapshot: another process may be creating the schema while this one looks.
      Transaction read(raw, Transaction::Kind::read);
      version = check_format(raw, file);
      read.commit();
    }
    use_wal(raw);
    sqlite::exec(raw, "PRAGMA synchronous = FULL");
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

std::optional<std::int64_t> Database::insert(const Notification& n) {
  const std::int64_t at = clock::device_now();
  auto key = m_impl->run([&] {
    Transaction tx(m_impl->db.get(), Transaction::Kind::write);
    Use insert(m_impl->prepared(
        "INSERT INTO notification (type, event, application, arguments, start_ticks, end_ticks, "
        "registration) VALUES (?, ?, ?, ?, ?, ?, "
        "(SELECT coalesce(max(registration), 0) + 1 FROM notification))"));
    m_impl->bind_record(*insert, n);
    insert->step();
    const std::int64_t k = sqlite3_last_insert_rowid(m_impl->db.get());
    m_impl->append_log(at, event_kind::kRegister, change_fields(k, n));
    tx.commit();
    return k;
  });
  if (key) m_impl->wake();
  return key;
}

bool Database::replace(std::int64_t key, const Notification& n) {
  const std::int64_t at = clock::device_now();
  const bool done =
      m_impl
          ->run([&] {
            Transaction tx(m_impl->db.get(), Transaction::Kind::write);
            Use update(m_impl->prepared(
                "UPDATE notification SET type = ?, event = ?, application = ?, arguments = ?, "
                "start_ticks = ?, end_ticks = ?, status = 0 WHERE key = ?"));
            m_impl->bind_record(*update, n);
            update->bind(7, key);
            update->step();
            if (sqlite3_changes(m_impl->db.get()) != 1) throw unknown_key(key);
            m_impl->append_log(at, event_kind::kReplace, change_fields(key, n));
            tx.commit();
            return true;
          })
          .value_or(false);
  if (done) m_impl->wake();
  return done;
}

bool Database::remove(std::int64_t key) {
  const std::int64_t at = clock::device_now();
  const bool done = m_impl
                        ->run([&] {
                          Transaction tx(m_impl->db.get(), Transaction::Kind::write);
                          const std::optional<Notification> old = m_impl->find(key);
                          if (!old) throw unknown_key(key);
                          Use remove(m_impl->prepared("DELETE FROM notification WHERE key = ?"));
                          remove->bind(1, key);
                          remove->step();
                          m_impl->append_log(at, event_kind::kRemove, change_fields(key, *old));
                          tx.commit();
                          return true;
                        })
                        .value_or(false);
  if (done) m_impl->wake();
  return done;
}

std::optional<std::vector<std::int64_t>> Database::keys() {
  return m_impl->run([&] {
    std::vector<std::int64_t> result;
    Use select(m_impl->prepared("SELECT key FROM notification ORDER BY registration"));
    while (select->step()) result.push_back(select->int64(0));
    return result;
  });
}

std::optional<Notification> Database::get(std::int64_t key) {
  return m_impl->run([&] {
    std::optional<Notification> n = m_impl->find(key);
    if (!n) throw unknown_key(key);
    return *n;
  });
}

std::optional<std::vector<Notification>> Database::all() {
  return m_impl->run([&] {
    std::vector<Notification> result;
    Use select(
        m_impl->prepared("SELECT key, registration, type, event, application, arguments, "
                         "start_ticks, end_ticks, status FROM notification "
                         "ORDER BY registration"));
    while (select->step()) result.push_back(m_impl->read_row(*select));
    return result;
  });
}

std::optional<std::optional<Notification>> Database::earliest_pending() {
  return m_impl->run([&]() -> std::optional<Notification> {
    Use select(
        m_impl->prepared("SELECT key, registration, type, event, application, arguments, "
                         "start_ticks, end_ticks, status FROM notification "
                         "WHERE type = 2 AND status = 0 "
                         "ORDER BY start_ticks, registration LIMIT 1"));
    if (!select->step()) return std::nullopt;
    return m_impl->read_row(*select);
  });
}

bool Database::claim(std::int64_t key, std::int64_t due) {
  const std::int64_t at = clock::device_now();
  return m_impl
      ->run([&] {
        Transaction tx(m_impl->db.get(), Transaction::Kind::write);
        Use update(
            m_impl->prepared("UPDATE notification SET status = 2 WHERE key = ? AND status = 0"));
        update->bind(1, key);
        update->step();
        const bool changed = sqlite3_changes(m_impl->db.get()) == 1;
        if (changed) {
          m_impl->append_log(
              at, event_kind::kClaim,
              JsonLine().number("handle", handle_value(key)).number("due", due).str());
        }
        tx.commit();
        return changed;
      })
      .value_or(false);
}

// Ends a claim: status 1 when the start is confirmed, 0 when the claim is given back. Only a
// notification still claimed changes, so a replacement made meanwhile stays pending.
bool Database::settle_claim(std::int64_t key, int status, std::string_view kind,
                            std::string_view fields_json) {
  const std::int64_t at = clock::device_now();
  const char* sql = status == 1
                        ? "UPDATE notification SET status = 1 WHERE key = ? AND status = 2"
                        : "UPDATE notification SET status = 0 WHERE key = ? AND status = 2";
  return m_impl
      ->run([&] {
        Transaction tx(m_impl->db.get(), Transaction::Kind::write);
        Use update(m_impl->prepared(sql));
        update->bind(1, key);
        update->step();
        if (!kind.empty()) m_impl->append_log(at, kind, fields_json);
        tx.commit();
        return true;
      })
      .value_or(false);
}

bool Database::confirm(std::int64_t key, std::string_view kind, std::string_view fields_json) {
  return settle_claim(key, 1, kind, fields_json);
}

bool Database::release(std::int64_t key, std::string_view kind, std::string_view fields_json) {
  return settle_claim(key, 0, kind, fields_json);
}

std::optional<std::vector<Database::Claim>> Database::claimed() {
  return m_impl->run([&] {
    Transaction tx(m_impl->db.get(), Transaction::Kind::read);
    std::vector<Claim> result;
    {
      // No index serves this: it is read once, when the service starts.
      Use select(
          m_impl->prepared("SELECT key, registration, type, event, application, arguments, "
                           "start_ticks, end_ticks, status FROM notification WHERE status = 2 "
                           "ORDER BY registration"));
      while (select->step()) result.push_back(Claim{m_impl->read_row(*select), std::nullopt});
    }
    for (Claim& c : result) {
      Use due(m_impl->prepared(
          "SELECT json_extract(fields, '$.due') FROM event_log WHERE kind = 'claim' AND "
          "json_extract(fields, '$.handle') = ? ORDER BY id DESC LIMIT 1"));
      due->bind(1, static_cast<std::int64_t>(
                       reinterpret_cast<std::uintptr_t>(handles::notification_handle(c.n.key))));
      if (due->step() && !due->is_null(0)) c.due = due->int64(0);
    }
    tx.commit();
    return result;
  });
}

std::optional<PowerState> Database::power_state() {
  return m_impl->run([&] {
    Use select(m_impl->prepared("SELECT power FROM device_state WHERE id = 1"));
    select->step_row();
    const std::string name = select->text(0);
    const auto state = power_state_from_string(name);
    if (!state)
      throw sqlite::Error{SQLITE_CORRUPT, "unknown power state '" + name + "'", "power_state"};
    return *state;
  });
}

bool Database::set_power_state(PowerState state) {
  return m_impl
      ->run([&] {
        Transaction tx(m_impl->db.get(), Transaction::Kind::write);
        Use update(m_impl->prepared("UPDATE device_state SET power = ? WHERE id = 1"));
        update->bind_text(1, to_string(state));
        update->step();
        tx.commit();
        return true;
      })
      .value_or(false);
}

std::optional<std::int64_t> Database::clock_offset() {
  return m_impl->run([&] {
    Use select(m_impl->prepared("SELECT clock_offset FROM device_state WHERE id = 1"));
    select->step_row();
    return select->int64(0);
  });
}

bool Database::set_clock_offset(std::int64_t ticks) {
  const bool done =
      m_impl
          ->run([&] {
            Transaction tx(m_impl->db.get(), Transaction::Kind::write);
            Use update(m_impl->prepared("UPDATE device_state SET clock_offset = ? WHERE id = 1"));
            update->bind(1, ticks);
            update->step();
            tx.commit();
            return true;
          })
          .value_or(false);
  if (!done) return false;
  clock::invalidate_offset();
  m_impl->wake();
  return true;
}

bool Database::log(std::string_view kind, std::string_view fields_json) {
  const std::int64_t at = clock::device_now();
  return m_impl
      ->run([&] {
        Transaction tx(m_impl->db.get(), Transaction::Kind::write);
        m_impl->append_log(at, kind, fields_json);
        tx.commit();
        return true;
      })
      .value_or(false);
}

std::optional<std::vector<LogRecord>> Database::log_after(std::int64_t id) {
  return m_impl->run([&] {
    std::vector<LogRecord> records;
    Use select(
        m_impl->prepared("SELECT id, at, kind, fields FROM event_log WHERE id > ? ORDER BY id"));
    select->bind(1, id);
    while (select->step()) {
      records.push_back(
          LogRecord{select->int64(0), select->int64(1), select->text(2), select->text(3)});
    }
    return records;
  });
}

std::optional<std::string> Database::integrity_check() {
  return m_impl->run([&] {
    Statement check(m_impl->db.get(), "PRAGMA integrity_check");
    std::string report;
    while (check.step()) {
      if (!report.empty()) report += "; ";
      report += check.text(0);
    }
    return report;
  });
}

}  // namespace platform::notify
