// Waking (or starting) the service of one device folder; wake_service() is this for directory().
#pragma once
#include <filesystem>

namespace platform::notify {

// One datagram to the folder's service socket, or, when no service holds the folder's lock,
// the device tool's `start` run to completion: $MORROWSET_DEVICE_TOOL, else the tool beside this
// program, else in PATH. False with the last error set when neither worked.
bool wake_service_at(const std::filesystem::path& folder);

// Before a registration: true when a service holds the folder's lock, else the result of the
// device tool's `start` as above, except that a start that may work on another try (the tool
// ends with 75, EX_TEMPFAIL, or by a signal) counts as true. A registration that would never
// fire is refused with its error.
bool ensure_service_at(const std::filesystem::path& folder);

}  // namespace platform::notify
