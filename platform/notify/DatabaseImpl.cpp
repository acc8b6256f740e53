// The database's shared machinery: SQLite failures as last errors, the statement cache.
#include "platform/notify/DatabaseImpl.h"

#include "platform/core/Handles.h"
#include "winerror.h"

namespace platform::notify {

DWORD code_for(int sqlite_code) {
  // Open turns on extended result codes, so only the low byte, the primary code, is compared:
  // SQLITE_IOERR_FSYNC, 1034, masks to 10, SQLITE_IOERR, and becomes ERROR_WRITE_FAULT.
  switch (sqlite_code & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return ERROR_FILE_CORRUPT;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return ERROR_BUSY;
    case SQLITE_NOMEM: return ERROR_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_CANTOPEN: return ERROR_ACCESS_DENIED;
    case SQLITE_FULL:
    case SQLITE_IOERR: return ERROR_WRITE_FAULT;
    default: return ERROR_DATABASE_FAILURE;
  }
}

std::string damaged(const std::filesystem::path& file, const std::string& message) {
  return "the notification database " + file.string() + " is damaged (" + message +
         "); it was left unchanged";
}

Refusal unknown_key(std::int64_t key) {
  // The message shows the handle's numeric value, which callers hold, rather than the row's key.
  return Refusal{ERROR_INVALID_HANDLE,
                 "no notification with handle " + std::to_string(reinterpret_cast<std::uintptr_t>(
                                                      core::notification_handle(key)))};
}

sqlite::Statement& DatabaseImpl::prepared(const char* sql) {
  // The map compares addresses, not text: SQL in a reused buffer would get the earlier statement.
  // If preparing throws, the slot stays null and the next call tries again.
  auto& slot = statements[sql];
  if (!slot) slot = std::make_unique<sqlite::Statement>(db.get(), sql, true);
  return *slot;
}

sqlite::Statement& DatabaseImpl::select_notifications(const char* rest) {
  // Kept apart from `statements` because the key is only the query's tail, not its whole SQL.
  auto& slot = selections[rest];
  if (!slot) {
    const std::string sql =
        "SELECT " + std::string(kNotificationColumns) + " FROM notification " + rest;
    slot = std::make_unique<sqlite::Statement>(db.get(), sql, true);
  }
  return *slot;
}

void DatabaseImpl::fail_with(const sqlite::Error& e) const {
  const DWORD code = code_for(e.code);
  // SQLITE_NOTADB and SQLITE_CORRUPT both take the damaged wording, which leaves out e.doing.
  fail(code, code == ERROR_FILE_CORRUPT ? damaged(file, e.message)
                                        : "notification database " + file.string() + ": " +
                                              e.message + " (" + e.doing + ")");
}

// The reference points into the DatabaseImpl this object owns, so it must not outlive the
// Database.
const std::filesystem::path& Database::folder() const { return m_connection->folder; }

}  // namespace platform::notify
