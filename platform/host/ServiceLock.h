// The lock that keeps one service per device folder: flock on its lock file, held exclusively
// for the service's whole life, the file holding the holder's pid as decimal text. Anyone may
// look at it from outside with a shared lock taken for an instant.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/host/UniqueFd.h"

namespace platform::host {

struct LockState {
  bool held = false;
  std::optional<pid_t> pid;  // the holder's, when it has written it
  // The holder is exiting (killed, say): it still holds the lock for the moment its files take
  // to close, but serves nothing any more.
  bool ending = false;
};

// Whether a service holds the lock now; a missing file is no service. Null with the last error
// set (its detail naming the file) when it cannot tell. The file is never opened through a
// symbolic link: a link, or anything but a regular file, is refused here and in
// acquire_service_lock (DeviceFile.h).
std::optional<LockState> probe_service_lock(const std::filesystem::path& lock_file);

// Waits, up to `limit`, while an ending holder still holds the lock, ending meanwhile the
// stopped copies of it that hold it on (StrandedHolders.h). The state then, as
// probe_service_lock gives it.
std::optional<LockState> wait_out_ending_holder(const std::filesystem::path& lock_file,
                                                std::chrono::milliseconds limit);

struct AcquiredLock {
  UniqueFd fd;                   // set when this process now holds the lock
  std::optional<pid_t> held_by;  // set when another process holds it (0: pid unknown)
};

// Takes the lock without waiting and writes this process's pid into the file. The last error
// is set when neither field is (the file cannot be opened, locked or written).
AcquiredLock acquire_service_lock(const std::filesystem::path& lock_file);

}  // namespace platform::host
