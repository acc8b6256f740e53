// Making sure a service runs for a device folder: the device tool's `start`, run to completion.
#pragma once
#include <filesystem>

namespace platform::client {

// True while a service holds the folder's lock and is not on its way out. A lock that cannot be
// read counts as none.
bool service_running(const std::filesystem::path& folder);

// Runs the device tool's `start` for the folder and waits for it: $MORROWSET_DEVICE_TOOL, else
// the tool beside this program, else in PATH. False with the last error set when it failed;
// may_work_later, when given, is then set when another try may not meet the failure (the tool
// ended with 75, EX_TEMPFAIL, or by a signal, or did not finish in time).
bool start_service_at(const std::filesystem::path& folder, bool* may_work_later = nullptr);

// Before a registration: true when a service holds the folder's lock, else the result of
// start_service_at, except that a start that may work on another try counts as true. A
// registration that would never fire is refused with its error.
bool ensure_service_at(const std::filesystem::path& folder);

}  // namespace platform::client
