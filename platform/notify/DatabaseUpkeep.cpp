// The service's upkeep of the database: telling another process's commit from its own, and
// keeping the write-ahead log small once writers are done.
#include "platform/notify/DatabaseImpl.h"

namespace platform::notify {

std::optional<std::int64_t> FileUpkeep::data_version(bool after_writers) {
  return m_impl.run([&] {
    sqlite3* db = m_impl.db.get();
    if (after_writers) {
      // A writer's last write to the log comes before its commit is visible: taking the write
      // lock for an instant waits for that commit to be done.
      sqlite::Transaction wait(db, sqlite::Transaction::Kind::Write);
    }
    Use version(m_impl.prepared("PRAGMA data_version"));
    version->step_row();
    return version->int64(0);
  });
}

std::optional<bool> FileUpkeep::checkpoint_now() {
  return m_impl.run([&] {
    sqlite3* db = m_impl.db.get();
    // Without waiting: while a reader or writer still uses the log it stays as it is, and the
    // next commit's notification tries again.
    sqlite3_busy_handler(db, nullptr, nullptr);
    int log_frames = -1, checkpointed = -1;
    const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &log_frames,
                                             &checkpointed);
    m_impl.wait_when_busy();
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) return false;
    sqlite::check(db, rc, "PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
  });
}

void FileUpkeep::checkpoint_on_commit() {
  std::lock_guard lock(m_impl.mutex);
  sqlite3_wal_autocheckpoint(m_impl.db.get(), kCheckpointFrames);
}

}  // namespace platform::notify
