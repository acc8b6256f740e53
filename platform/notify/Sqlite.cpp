// The SQLite wrappers.
#include "platform/notify/Sqlite.h"

#include <cstring>

namespace platform::notify::sqlite {

// Reads the code and text from the connection, so it must run before another call on `db` replaces
// them: a unique violation arrives as rc 19 and is thrown as 2067. With a null `db` only rc and
// its general text are left to report.
void check(sqlite3* db, int rc, std::string_view doing) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  throw Error{db != nullptr ? sqlite3_extended_errcode(db) : rc,
              db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc), std::string(doing)};
}

void exec(sqlite3* db, const char* sql) {
  check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr), sql);
}

Statement::Statement(sqlite3* db, std::string_view sql, bool persistent) : m_db(db) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                                    persistent ? SQLITE_PREPARE_PERSISTENT : 0, &raw, nullptr);
  // On failure SQLite leaves raw null, so nothing is left to finalize when check throws. Only the
  // first statement in `sql` is compiled, since no tail pointer is passed.
  m_stmt.reset(raw);
  check(db, rc, "preparing " + std::string(sql));
}

Statement& Statement::bind(int index, std::int64_t value) {
  check(m_db, sqlite3_bind_int64(m_stmt.get(), index, value), "binding");
  return *this;
}

Statement& Statement::bind_text(int index, std::string_view value) {
  check(m_db,
        sqlite3_bind_text64(m_stmt.get(), index, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8),
        "binding");
  return *this;
}

Statement& Statement::bind_units(int index, std::u16string_view value) {
  // A zero-length blob, not NULL: an empty string stays distinct from an absent one.
  static const char kEmpty = 0;
  // An empty view may have a null data(), which SQLite would bind as NULL.
  const void* data = value.empty() ? static_cast<const void*>(&kEmpty) : value.data();
  check(m_db,
        sqlite3_bind_blob64(m_stmt.get(), index, data, value.size() * sizeof(char16_t),
                            SQLITE_TRANSIENT),
        "binding");
  return *this;
}

Statement& Statement::bind_null(int index) {
  check(m_db, sqlite3_bind_null(m_stmt.get(), index), "binding");
  return *this;
}

Statement& Statement::bind_value(int index, const sqlite3_value* value) {
  check(m_db, sqlite3_bind_value(m_stmt.get(), index, value), "binding");
  return *this;
}

int Statement::columns() const { return sqlite3_column_count(m_stmt.get()); }

Value Statement::value(int column) const {
  return Value(sqlite3_value_dup(sqlite3_column_value(m_stmt.get(), column)));
}

bool Statement::step() {
  const int rc = sqlite3_step(m_stmt.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // The reset ends the failed run so the statement can be used again; it leaves the step's error
  // on the connection, where check reads it.
  const std::string sql = sqlite3_sql(m_stmt.get());
  sqlite3_reset(m_stmt.get());
  check(m_db, rc, sql);
  return false;
}

void Statement::step_row() {
  if (!step()) throw Error{SQLITE_CORRUPT, "a row is missing", sqlite3_sql(m_stmt.get())};
}

void Statement::reset() {
  // sqlite3_reset keeps the bindings, hence the second call. Its result only repeats a failure
  // that step() has already thrown.
  sqlite3_reset(m_stmt.get());
  sqlite3_clear_bindings(m_stmt.get());
}

// Ask this before text() or units(): a conversion made by those leaves the column's type
// undefined.
bool Statement::is_null(int column) const {
  return sqlite3_column_type(m_stmt.get(), column) == SQLITE_NULL;
}

std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(m_stmt.get(), column);
}

std::string Statement::text(int column) const {
  // Text before size: the first call may convert the value, and the second then counts the
  // converted bytes (integer 42 gives "42", size 2).
  const auto* data = sqlite3_column_text(m_stmt.get(), column);
  const int size = sqlite3_column_bytes(m_stmt.get(), column);
  if (data == nullptr) return {};
  return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::u16string Statement::units(int column) const {
  std::u16string result;
  units_into(column, result);
  return result;
}

void Statement::units_into(int column, std::u16string& out) const {
  const void* data = sqlite3_column_blob(m_stmt.get(), column);
  const auto size = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt.get(), column));
  // NULL and an empty blob both give size 0 and clear what an earlier row left in `out`. An odd
  // last byte is dropped: 7 bytes make 3 units.
  out.resize(size / sizeof(char16_t));
  if (data != nullptr && !out.empty()) std::memcpy(out.data(), data, out.size() * sizeof(char16_t));
}

Transaction::Transaction(sqlite3* db, Kind kind) : m_db(db), m_open(false) {
  // Within a transaction already open on the connection (a dialog command's) the call is part of
  // that one; a savepoint for each call would cost more than the command's own work.
  m_nested = sqlite3_get_autocommit(db) == 0;
  if (m_nested) return;
  exec(db, kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN");
  m_open = true;
}

// Calls SQLite directly, since exec could throw out of a destructor, which ends the process.
Transaction::~Transaction() {
  if (m_open) sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  if (m_nested) return;
  exec(m_db, "COMMIT");
  // Reached only when COMMIT succeeded; if it throws, m_open stays true and the destructor rolls
  // back.
  m_open = false;
}

}  // namespace platform::notify::sqlite
