// The notification calls of one dialog command as one transaction of the process's database
// (DatabaseBatch.h says what holds within it). The dialog framework opens a batch around
// each command it dispatches; the notification calls take part in it, so a command's changes
// are committed together, then the service notified once, or not at all.
#pragma once
#include <cstdint>
#include <optional>

#include "platform/notify/Database.h"

namespace platform::client {

class CommandBatch {
 public:
  // Nothing is opened until the command's first notification call. A batch opened while one is
  // open takes part in that one.
  CommandBatch();
  // An outermost batch not yet ended is rolled back.
  ~CommandBatch();
  CommandBatch(const CommandBatch&) = delete;
  CommandBatch& operator=(const CommandBatch&) = delete;

  enum class Outcome {
    Committed,  // or nothing to commit, or not the outermost batch
    Failed,     // a call of the command failed and gave its changes up: the command saw it
    Unseen,     // every call succeeded, but the commit failed: the command could not see it
  };
  // Ends the outermost batch (the last error set unless committed); nothing changes after a
  // failure, and every further call until this object ends fails with it.
  Outcome end();
  // From now until this object ends, every notification call fails with the error that ended
  // the batch: the command run once more sees what the commit met, as it sees a failed call.
  void refuse();
};

// The number of the dialog command being dispatched (they count from 1), or 0 outside one: what
// a call may keep for one command's length, over which the command is taken as one moment.
std::uint64_t running_command();

// The database a notification call works on: the process's own (notify::shared()), in the open
// command's transaction when there is one. The command's first call makes sure a service runs
// (its start needs the database) before the transaction takes the write lock. Null with the
// last error set when the folder or the file is unusable, when no service could be started, or
// when the command's changes were given up.
notify::Database* database_for_call();

}  // namespace platform::client
