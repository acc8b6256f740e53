// The lock that keeps one service per device folder: flock on service.lock, held for the
// service's whole life, the file holding the holder's pid as decimal text.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "device/UniqueFd.h"

namespace device_tool {

struct LockState {
  bool held = false;
  std::optional<pid_t> pid;  // the holder's, when it has written it
};

// Whether a service holds the lock now. Null, with `error` set, when the file cannot be read.
std::optional<LockState> probe_service_lock(const std::filesystem::path& folder,
                                            std::string& error);

struct AcquiredLock {
  UniqueFd fd;                   // set when this process now holds the lock
  std::optional<pid_t> held_by;  // set when another process holds it
  std::string error;             // set on any other failure
};

// Takes the lock without waiting and writes this process's pid into the file.
AcquiredLock acquire_service_lock(const std::filesystem::path& folder);

}  // namespace device_tool
