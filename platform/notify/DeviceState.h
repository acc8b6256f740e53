// The device's power state and event log as the rest of the platform uses them, over shared().
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/notify/Database.h"

namespace platform::notify {

// Null / false with the last error set when the database is unusable.
std::optional<notify::PowerState> power_state();
bool set_power_state(notify::PowerState state, std::string_view cause);  // logs "power"
// The host-power setting (DeviceStateRow::host_power), and what the service saw at the last
// resume: empty with the last error ERROR_SUCCESS before the first one, empty with it set on
// failure.
std::optional<bool> host_power();
std::optional<notify::HostResume> last_host_resume();
bool record_host_resume(const notify::HostResume& resume);  // logs "resume"
// kind and a JSON object's text; see LogRecord.
bool log_event(std::string_view kind, std::string_view fields_json);

// Makes the device clock offset (GetLocalTime, the service) the one kept in the database,
// read on first use and again after platform::core::invalidate_offset(); 0 while the database
// is unusable. Every program of the device calls this first thing in main().
void install_device_clock();

// The device's time zone as a TZ value: its setting (a zone name), or the host's zone when it
// has none (platform/host/TimeZones.h). Null with the last error set when the database is
// unusable.
std::optional<std::string> device_zone();
// Makes the device's zone this process's (TZ), so local times and GetLocalTime are the device's
// whatever TZ the process was started with, and every program it starts inherits it; the host's
// zone while the database is unusable. Returns the TZ value now in effect (the one before, with
// the last error set, when the environment cannot take the new one). The device tool and
// the programs of the device call this at their start; the service whenever the zone may have
// changed.
std::string install_device_zone();

}  // namespace platform::notify
