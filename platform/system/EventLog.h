// The system calls' entries in the device's event log, written without disturbing the last error.
#pragma once
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace platform::system {

// Appends kind with fields (a JSON object). A failure to log is dropped: the caller's outcome
// and its last error stay as they were.
void log_quietly(std::string_view kind, const nlohmann::json& fields);

// Device text for a log field. Unpaired surrogates show as U+FFFD: the log is for reading.
std::string log_text(std::u16string_view text);

}  // namespace platform::system
