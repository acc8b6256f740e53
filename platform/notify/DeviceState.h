// The device's power state and event log as the rest of the platform uses them, over shared().
#pragma once
#include <string>
#include <string_view>

#include "platform/notify/Database.h"

namespace platform::device {

// Null / false with the last error set when the database is unusable.
std::optional<notify::PowerState> power_state();
bool set_power_state(notify::PowerState state, std::string_view cause);  // logs "power"
// kind and a JSON object's text; see LogRecord.
bool log_event(std::string_view kind, std::string_view fields_json);

}  // namespace platform::device
