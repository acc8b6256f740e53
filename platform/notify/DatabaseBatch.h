// The notification database's batches: one dialog command's calls as one transaction.
#pragma once
#include "platform/notify/DatabasePart.h"

namespace platform::notify {

class RecordBatch : protected DatabasePart {
 public:
  // One dialog command's calls as one transaction, committed at the command's end: after a kill
  // at any moment the database holds what it held before the command or everything the command
  // did. begin_batch takes the write lock, which the batch holds until its end; false, with the
  // last error set and nothing open, when it fails. Within the batch:
  // - a refused call (an unknown handle, a record that is not valid) fails alone;
  // - any other failure (a full disk, an I/O error) gives up the whole batch: nothing of it
  //   stays, and every later call until end_batch fails with that error;
  // - a registration standing for a notification the batch removed brings that one back (its
  //   key, its state, its claim), placed as if registered now: one with the same record, or
  //   one with the same record but an earlier start that is still to fire (pending), being
  //   started (claimed), or just started by a program still running, when nothing later is
  //   pending for it. Re-registering an unchanged schedule so leaves a firing in progress
  //   alone: it fires once, and what its program registers next stays the only next.
  bool begin_batch();
  bool in_batch() const;
  // Whether the open batch was given up (its calls fail since).
  bool batch_lost() const;
  // Commits the batch: `committed` false with the last error set when the commit failed or the
  // batch was given up (nothing of it stays); `changed` when a notification was added, replaced
  // or removed by it. The batch is closed either way.
  struct BatchEnd {
    bool committed = false;
    bool changed = false;
  };
  BatchEnd end_batch();
  // Closes the batch without its changes.
  void abandon_batch();

 protected:
  using DatabasePart::DatabasePart;
};

}  // namespace platform::notify
