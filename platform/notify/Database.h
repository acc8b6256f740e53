// The notification database: one SQLite file in the device folder holding the notifications,
// the device state and a bounded event log. Every write is one immediate transaction, so
// concurrent processes neither lose writes nor see a busy error. A file that is damaged or not
// ours is reported (last error set, detail naming the file and the fault), never replaced.
// It only stores: making sure a service runs and notifying it of a change is its callers' part
// (platform/client).
//
// One connection, and its parts, each a class of its own header over it:
//   NotificationRecords  DatabaseRecords.h      the notifications: stored, read, the next to fire
//   RecordBatch          DatabaseBatch.h        one dialog command's calls as one transaction
//   Claims               DatabaseClaims.h       the service's firing: claim, confirm, release
//   DeviceStateRow       DatabaseDeviceState.h  power state, clock offset, time zone, host power,
//                                               the last resume, the wake note
//   EventLogRecords      DatabaseEventLog.h     the bounded event log
//   FileUpkeep           DatabaseUpkeep.h       others' commits, the write-ahead log, checks
// The implementation is split the same way over Database*.cpp, sharing the private
// DatabaseImpl.h.
#pragma once
#include <filesystem>
#include <memory>

#include "platform/notify/DatabaseBatch.h"
#include "platform/notify/DatabaseClaims.h"
#include "platform/notify/DatabaseDeviceState.h"
#include "platform/notify/DatabaseEventLog.h"
#include "platform/notify/DatabaseRecords.h"
#include "platform/notify/DatabaseUpkeep.h"

namespace platform::notify {

class Database : public NotificationRecords,
                 public RecordBatch,
                 public Claims,
                 public DeviceStateRow,
                 public EventLogRecords,
                 public FileUpkeep {
 public:
  // Opens (creating when absent) the database in the device folder. Null with the last error set.
  static std::unique_ptr<Database> open(const std::filesystem::path& device_folder);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const std::filesystem::path& folder() const;

 private:
  explicit Database(std::unique_ptr<DatabaseImpl> impl);
  std::unique_ptr<DatabaseImpl> m_connection;
};

// The process's connection to the device folder's database, opened on first use. Null with the
// last error set when the folder or the file is unusable.
Database* shared();
// For tests that switch device folders within one process.
void reset_shared();

}  // namespace platform::notify
