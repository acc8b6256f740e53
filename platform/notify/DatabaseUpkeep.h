// The notification database's upkeep: telling other processes' commits, keeping the
// write-ahead log small, and checking the file.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "platform/notify/DatabasePart.h"

namespace platform::notify {

class FileUpkeep : protected DatabasePart {
 public:
  // For the service, which learns of other processes' commits through the write-ahead log:
  // SQLite's data_version, which changes when another connection has committed. after_writers
  // first waits for a write transaction in progress to end, so its commit is counted.
  std::optional<std::int64_t> data_version(bool after_writers);
  // Checkpoints the write-ahead log into the file and empties it, without waiting: false when
  // another process still uses the log (nothing lost; try again later).
  std::optional<bool> checkpoint_now();
  // For the service: from now on a commit of this connection that leaves the log longer than
  // kCheckpointFrames pages copies it into the file (SQLite's own upkeep). Other connections'
  // commits do so only past kAnyoneCheckpointFrames, a log the service let grow under writers
  // that never paused; below that a commit costs its own flush alone (a scheduled run's re-arm
  // before its command starts, say), and the log is left to the service's upkeep and to the
  // last connection's close.
  void checkpoint_on_commit();
  static constexpr int kCheckpointFrames = 1000;
  static constexpr int kAnyoneCheckpointFrames = 4 * kCheckpointFrames;
  // The write-ahead log is kept to this size after each checkpoint (journal_size_limit).
  static constexpr std::int64_t kLogFileLimit = 4 * 1024 * 1024;

  // "ok", or what PRAGMA integrity_check reports.
  std::optional<std::string> integrity_check();
  // "ok", or what PRAGMA quick_check finds in the whole file. Opening checks only what costs the
  // same at any size; this walks every page.
  std::optional<std::string> quick_check();
  // quick_check, with damage as the last error (ERROR_FILE_CORRUPT naming the file and what
  // was found). The file is never changed to mend it.
  bool verify();

 protected:
  using DatabasePart::DatabasePart;
};

}  // namespace platform::notify
