// The platform's entries in the device's event log, written without disturbing the last error.
#pragma once
#include <string>
#include <string_view>

#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace platform::notify {

// Appends a record of kind (EventKinds.h) with its fields. A failure to log is dropped: the
// caller's outcome and its last error stay as they were.
void log_quietly(std::string_view kind, const JsonLine& fields);

}  // namespace platform::notify
