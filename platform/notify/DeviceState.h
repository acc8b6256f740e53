// The device's power state and event log as the rest of the platform uses them, over shared().
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "platform/notify/Database.h"

namespace platform::device {

// Null / false with the last error set when the database is unusable.
std::optional<notify::PowerState> power_state();
bool set_power_state(notify::PowerState state, std::string_view cause);  // logs "power"
// kind and a JSON object's text; see LogRecord.
bool log_event(std::string_view kind, std::string_view fields_json);

// Makes the device clock offset (GetLocalTime, the service) the one kept in the database,
// read on first use and again after platform::clock::invalidate_offset(); 0 while the database
// is unusable. Every program of the device calls this first thing in main().
void install_device_clock();

}  // namespace platform::device
