// Small RAII wrappers over the SQLite C API, for the notification database only.
// Failures throw sqlite::Error, which the database turns into the last error at its boundary.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform::notify::sqlite {

struct Error {
  int code;             // the extended SQLite result code
  std::string message;  // SQLite's text for it, on one line
  std::string doing;    // the statement that failed, for the detail of unexpected failures
};

// Throws Error unless rc is SQLITE_OK, SQLITE_ROW or SQLITE_DONE.
void check(sqlite3* db, int rc, std::string_view doing);

struct CloseConnection {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// Runs statements that return nothing (schema, pragmas that only set).
void exec(sqlite3* db, const char* sql);

// A copy of one column's value, which outlives its statement.
struct FreeValue {
  void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
};
using Value = std::unique_ptr<sqlite3_value, FreeValue>;

// A prepared statement. Bind indices count from 1, column indices from 0.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql, bool persistent = false);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int index, std::int64_t value);
  Statement& bind_text(int index, std::string_view value);
  // The code units themselves, so any UTF-16 (unpaired surrogates too) survives unchanged.
  Statement& bind_units(int index, std::u16string_view value);
  Statement& bind_null(int index);
  Statement& bind_value(int index, const sqlite3_value* value);

  // True for a row, false when done.
  bool step();
  // Steps once and expects a row; throws when there is none.
  void step_row();
  // Ready to run again, bindings cleared.
  void reset();

  bool is_null(int column) const;
  std::int64_t int64(int column) const;
  std::string text(int column) const;
  std::u16string units(int column) const;
  // The same into `out`, whose room is kept: a reader of many rows allocates once.
  void units_into(int column, std::u16string& out) const;
  int columns() const;
  Value value(int column) const;  // null only when out of memory

 private:
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  sqlite3* m_db;
  std::unique_ptr<sqlite3_stmt, Finalize> m_stmt;
};

// BEGIN IMMEDIATE for writers (the write lock is taken up front, so the busy timeout applies and
// no writer fails half way), or a deferred BEGIN for consistent reads. Rolls back unless committed.
// Opened while the connection is already in a transaction, it is part of that one and neither
// commits nor rolls back: its caller's body must refuse before it changes anything, since only
// the whole outer transaction can be undone (DatabaseImpl.h says how the database keeps this).
class Transaction {
 public:
  enum class Kind { Read, Write };
  Transaction(sqlite3* db, Kind kind);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  sqlite3* m_db;
  bool m_open;
  bool m_nested = false;
};

}  // namespace platform::notify::sqlite
