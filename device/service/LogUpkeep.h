// Keeping the database's write-ahead log small. Other processes' commits only add to it, so once
// writers are done (kQuiet without a write), the service empties a log grown past its limit into
// the file. A checkpoint waits for no one, so amid busy writers it would only fail: one that finds
// the log still in use is tried again after another quiet spell. One that failed for another
// reason is tried again only after another process's change, not after the service's own record
// of the failure, which is itself a write to the log.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "platform/notify/Database.h"

namespace device::service {

class LogUpkeep {
 public:
  // How long the log must go unwritten before it is emptied.
  static constexpr std::chrono::milliseconds kQuiet{1000};

  // `log`: the write-ahead log's file. `checkpoint` empties it: true when done, false when the log
  // is still in use, null when it failed (last error set).
  LogUpkeep(std::filesystem::path log, std::function<std::optional<bool>()> checkpoint,
            std::int64_t limit = platform::notify::Database::kLogFileLimit)
      : m_log(std::move(log)), m_checkpoint(std::move(checkpoint)), m_limit(limit) {}

  // Another process changed the database: a failed checkpoint may be tried again.
  void changed() { m_failed = false; }
  // The log was written: whether to start the quiet spell (the upkeep timer, kQuiet from now).
  bool written() const;
  // The quiet spell passed: empties the log. Whether to start another (the log is still in use).
  // A failure is reported.
  bool quiet();

 private:
  std::filesystem::path m_log;
  std::function<std::optional<bool>()> m_checkpoint;
  std::int64_t m_limit;
  bool m_failed = false;  // the last checkpoint failed (not for the log being in use)
};

}  // namespace device::service
