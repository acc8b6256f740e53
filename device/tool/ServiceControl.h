// start, stop and status: the service seen from outside, through its lock and its pid.
#pragma once
#include <chrono>
#include <filesystem>

#include "platform/notify/DeviceDirectory.h"

namespace device::tool {

// Starts the folder's service and returns 0 once it is ready (or at once when a service already
// runs): inside a systemd user session with kUnitName installed, and for the folder that unit
// serves, by starting the unit (StartUnit over the user bus); elsewhere, or when the unit did
// not bring the folder's service up (said on stderr), `morrowset-device serve` in the
// background. With a line on stderr: kStartMayWork when it
// was killed by a signal or did not come up within kStartTimeout (another try may do), else 1
// (it ended saying why it cannot run).
int start_service(const std::filesystem::path& folder);
// SIGTERM to the running service, then waits (kStopTimeout) until it is gone. 0 when stopped.
int stop_service(const std::filesystem::path& folder);
// Prints "running (pid N)" and returns 0, or "stopped" and returns 3; with host power on, a
// second line on it (Commands.h).
int service_status(const std::filesystem::path& folder);

inline constexpr std::chrono::milliseconds kStartTimeout{10'000};
inline constexpr const char* kUnitName = "morrowset-device.service";
inline constexpr int kStartMayWork = 75;  // EX_TEMPFAIL
inline constexpr std::chrono::milliseconds kStopTimeout{10'000};
// Where a background service's stderr goes, inside the device folder.
using platform::notify::kServiceErrorsName;

}  // namespace device::tool
