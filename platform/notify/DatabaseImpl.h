// What the notification database's files share: the connection with its statement cache, the
// one way to run a call (and one write transaction), the notification columns, the refusals.
// Private to platform/notify: nothing outside the Database*.cpp files includes it.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/Sqlite.h"
#include "platform/notify/StoppedWriter.h"
#include "winerror.h"
#include "wintypes.h"

namespace platform::notify {

// A refusal that is not SQLite's: an unknown key, a bad record, a file that is not ours.
struct Refusal {
  DWORD code;
  std::string detail;
};

// The last error code for an SQLite result code.
DWORD code_for(int sqlite_code);
// The detail of a failure to read a damaged file; the file is never touched to mend it.
std::string damaged(const std::filesystem::path& file, const std::string& message);
// ERROR_INVALID_HANDLE naming the handle of key.
Refusal unknown_key(std::int64_t key);

// An instant or a span as its column holds it: ticks, instants counted from 1601 on their clock.
inline std::int64_t column_of(core::Ticks span) { return span.count(); }
template <typename Clock>
std::int64_t column_of(std::chrono::time_point<Clock, core::Ticks> instant) {
  return instant.time_since_epoch().count();
}
template <typename Clock>
std::chrono::time_point<Clock, core::Ticks> instant_of(std::int64_t column) {
  return std::chrono::time_point<Clock, core::Ticks>(core::Ticks{column});
}

// All fields zero: a notification's "no time".
bool is_zero(const SYSTEMTIME& st);

// The fields of the records the database writes itself (see LogRecord).
std::string change_fields(std::int64_t key, const Notification& n);  // register, replace, remove
std::string claim_fields(std::int64_t key, core::HostTime due, std::int64_t lead);  // claim

// Runs body in one transaction that holds the write lock from its start (BEGIN IMMEDIATE) and
// commits when body returns; an exception rolls it back and passes on.
template <typename Body>
auto in_write_transaction(sqlite3* db, Body&& body) -> decltype(body()) {
  sqlite::Transaction tx(db, sqlite::Transaction::Kind::Write);
  if constexpr (std::is_void_v<decltype(body())>) {
    body();
    tx.commit();
  } else {
    auto result = body();
    tx.commit();
    return result;
  }
}

// Resets a cached statement when its use ends, so no read stays open on the connection.
class Use {
 public:
  explicit Use(sqlite::Statement& s) : m_s(s) {}
  ~Use() { m_s.reset(); }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  sqlite::Statement* operator->() { return &m_s; }
  sqlite::Statement& operator*() { return m_s; }

 private:
  sqlite::Statement& m_s;
};

// A notification's row: the columns that read_row takes apart, in its order, and the due
// instant of its claim (NULL unless claimed), which only claimed() reads.
inline constexpr std::string_view kNotificationColumns =
    "key, registration, type, event, application, arguments, start_ticks, end_ticks, status, "
    "claim_due, claim_lead, registered_ticks";
inline constexpr int kClaimDueColumn = 9;
inline constexpr int kClaimLeadColumn = 10;
inline constexpr int kRegisteredColumn = 11;

// A notification a command removed, kept until the commit logs it or a registration of the same
// command brings it back: its row whole, whatever columns the table has, and what it was.
struct KeptRow {
  Notification n;
  std::optional<core::Ticks> start;  // its start_ticks: a local wall time, as core::to_ticks
  std::int64_t status = 0;           // 0 pending, 1 signalled, 2 claimed
  std::optional<std::int64_t> lead;  // claim_lead
  std::optional<core::Ticks> end;    // its end_ticks
  std::vector<sqlite::Value> row;    // every column, in the table's order
  bool back = false;                 // brought back by a registration of the command
};

// A dialog command's transaction (see RecordBatch::begin_batch): open from the command's first
// notification call to its end.
struct Batch {
  std::unique_ptr<CommandMark> mark;  // released after the transaction ends
  std::unique_ptr<sqlite::Transaction> tx;
  std::optional<Refusal> lost;   // the failure that gave the command's changes up
  bool changed = false;          // a notification was added, replaced or removed
  std::vector<KeptRow> removed;  // in the order removed
  // Where in `removed` the rows of each application and arguments are, by their hash.
  std::unordered_multimap<std::size_t, std::size_t> by_record;
  std::unique_ptr<sqlite::Statement> restore;  // INSERT of a whole row of restore_columns
  int restore_columns = 0;
};

// What the busy handler keeps: when the wait began, when it last looked for a stopped command
// holding the lock, and the folder whose command mark it looks at.
struct BusyWait {
  std::chrono::steady_clock::time_point since;
  std::chrono::steady_clock::time_point looked;
  std::filesystem::path folder;
};

struct DatabaseImpl {
  std::filesystem::path folder;
  std::filesystem::path file;
  BusyWait busy_wait;                         // for the busy handler; outlives db
  int (*busy_handler)(void*, int) = nullptr;  // the one set at open, which waits
  sqlite::Connection db;
  std::mutex mutex;
  std::unordered_map<const char*, std::unique_ptr<sqlite::Statement>> statements;
  std::unordered_map<const char*, std::unique_ptr<sqlite::Statement>> selections;
  // A page of the records of the last first_keys with `keep_records`, each handed out once by
  // get_listed, which reads the next page when asked for a key past this one; replace and remove
  // forget theirs. Null `listed_through` when no page follows. Under `mutex`.
  static constexpr std::size_t kListedPage = 256;
  std::unordered_map<std::int64_t, Notification> listed;
  struct ListedThrough {
    std::int64_t order = 0;  // the registration order of the page's last record
    std::int64_t key = 0;    // the page's largest key
  };
  std::optional<ListedThrough> listed_through;
  // Reads the page after `after_order` into `listed`, in the caller's transaction.
  void read_listed_page(std::int64_t after_order);
  std::optional<Batch> batch;

  // sql prepared once for the connection's life; sql is a literal, its address the cache key.
  sqlite::Statement& prepared(const char* sql);
  // "SELECT <kNotificationColumns> FROM notification <rest>", prepared once; rest is a literal.
  sqlite::Statement& select_notifications(const char* rest);

  // Runs body under the lock; failures become the last error and an empty result. Within a
  // command's transaction a refusal fails the call alone, while any other failure gives up the
  // whole transaction: every later call of the command then fails the same way at once.
  template <typename Body>
  auto run(Body&& body) -> std::optional<decltype(body())> {
    std::lock_guard lock(mutex);
    if (batch && batch->lost) {
      fail(batch->lost->code, batch->lost->detail);
      return std::nullopt;
    }
    try {
      return body();
    } catch (const Refusal& r) {
      fail(r.code, r.detail);
      return std::nullopt;
    } catch (const sqlite::Error& e) {
      fail_with(e);
    } catch (const std::bad_alloc&) {
      fail(ERROR_OUTOFMEMORY, "out of memory in the notification database");
    }
    lose_batch();
    return std::nullopt;
  }

  // Whether a command's transaction is open.
  bool batched() {
    std::lock_guard lock(mutex);
    return batch.has_value();
  }
  // Gives up the command's transaction, if one is open, keeping the last error as its failure.
  void lose_batch();
  // In a command's transaction: keeps the row of `key` for the commit or a return.
  void keep_removed(std::int64_t key);
  // In a command's transaction: brings back the notification this command removed that the
  // registration n stands for, and returns its key; nothing when none does (see begin_batch).
  std::optional<std::int64_t> bring_back(const Notification& n);

  // run, with body in one write transaction: every change of the database goes through here.
  // Within a command's transaction the body is part of it, so a body throws a Refusal only
  // before its first change: a refused call then leaves the command's other changes as they are.
  template <typename Body>
  auto write(Body&& body) -> std::optional<decltype(body())> {
    return run([&] { return in_write_transaction(db.get(), body); });
  }

  // Puts the waiting busy handler back after a call that must not wait.
  void wait_when_busy() { sqlite3_busy_handler(db.get(), busy_handler, &busy_wait); }

  // The last error for a failed SQLite call of this connection.
  void fail_with(const sqlite::Error& e) const;

  // Appends one record, inside the caller's write transaction, and trims the log to kLogLimit.
  void append_log(core::DeviceTime at, std::string_view kind, std::string_view fields);

  // A row selected with kNotificationColumns.
  static Notification read_row(const sqlite::Statement& row);
  static void read_row_into(const sqlite::Statement& row, Notification& n);
  // Binds type, event, application, arguments, start and end as parameters 1 to 6.
  static void bind_record(sqlite::Statement& s, const Notification& n);
  std::optional<Notification> find(std::int64_t key);
};

}  // namespace platform::notify
