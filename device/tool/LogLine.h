// One event-log record as `log` prints it: a line of text, or one JSON object per line.
#pragma once
#include <string>

#include "platform/notify/Database.h"

namespace device::tool {

// The record without a line end: "<local time> <zone>  <kind>  <fields>", or with `json` the object
// {"id","at","kind","fields"}. A record whose fields are not a JSON object (a file that another
// program wrote into) keeps that text as the string "fields_text", so every line stays JSON.
std::string format_log_line(const platform::notify::LogRecord& record, bool json);

}  // namespace device::tool
