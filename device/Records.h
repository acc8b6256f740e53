// What the tool and the service share for the event log: a handle's logged value, and writing
// a record or settling a claim with one, a failure reported as a line and otherwise survived.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/notify/Database.h"

namespace device {

// The value of a notification handle, as list prints it and the log's "handle" fields carry.
long long handle_value(std::int64_t key);

void log_record(platform::notify::Database& db, std::string_view kind, const std::string& fields);
// Confirms the claim on `key` (its start is settled) with the record as its log entry.
void confirm_claim(platform::notify::Database& db, std::int64_t key, std::string_view kind,
                   const std::string& fields);

}  // namespace device
