// The notification database's schema: the marks that make a file ours, and the steps that bring
// a file of any earlier version (an empty one included) to the current one.
#pragma once
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace platform::notify {

// "MRst": marks the file as ours, so another program's SQLite file is never taken over.
inline constexpr std::int64_t kApplicationId = 0x4D527374;
// 1: notifications, device state, event log. 2: a claim's due instant kept with the claim.
// 3: the device's time zone.
// 4: the pid of the lead process that starts a claim's program, kept with the claim.
// 5: the host-power setting and the host's last resume.
// 6: the instant each notification was registered at.
inline constexpr std::int64_t kSchemaVersion = 6;

// Runs every step from version `from` (0 for an empty file) to kSchemaVersion and records the
// new version, inside the caller's write transaction. Throws sqlite::Error.
void upgrade_schema(sqlite3* db, std::int64_t from);

// The checks every open makes of a current file, at a cost that does not grow with it: the
// notification table has this version's columns, and the upper pages of it and its indexes
// read. Throws Refusal (ERROR_BAD_FORMAT) or sqlite::Error (SQLITE_CORRUPT for damage).
void check_definition(sqlite3* db, const std::filesystem::path& file);
// "ok", or what PRAGMA quick_check finds anywhere in the file, on one line. It reads every
// page, so it runs where that is paid once: the service's start, an upgrade, the tool's check.
std::string quick_check_report(sqlite3* db);

}  // namespace platform::notify
