// Forked copies of a killed service left holding its lock. A child forked from the service shares
// the lock's open description until it closes its parent's descriptors; stopped before it does,
// it keeps the lock, and with it every later service out, for as long as it lives.
#pragma once
#include <sys/types.h>

#include <filesystem>

namespace platform::host {

// Ends (SIGKILL) each process that holds the exclusive lock on `lock_file` though `gone` took it,
// and only when it is this user's, stopped, and runs this very executable: a copy of the service
// forked and stopped before it exec'd or closed the service's descriptors. Such a child has not
// taken its word (it closes them first), so ending it starts nothing twice and loses nothing:
// the next service takes the word. The service itself, a service that took the lock since, and
// anyone merely looking are never touched. The number ended.
int end_stranded_holders(const std::filesystem::path& lock_file, pid_t gone);

}  // namespace platform::host
