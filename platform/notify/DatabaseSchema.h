// The notification database's schema: the marks that make a file ours, and the steps that bring
// a file of any earlier version (an empty one included) to the current one.
#pragma once
#include <sqlite3.h>

#include <cstdint>

namespace platform::notify {

// "MRst": marks the file as ours, so another program's SQLite file is never taken over.
inline constexpr std::int64_t kApplicationId = 0x4D527374;
// 1: notifications, device state, event log. 2: a claim's due instant kept with the claim.
// 3: the device's time zone.
// 4: the pid of the lead process that starts a claim's program, kept with the claim.
inline constexpr std::int64_t kSchemaVersion = 4;

// Runs every step from version `from` (0 for an empty file) to kSchemaVersion and records the
// new version, inside the caller's write transaction. Throws sqlite::Error.
void upgrade_schema(sqlite3* db, std::int64_t from);

}  // namespace platform::notify
