// The host's time zones: which names its time-zone database holds, which zone the host itself
// is in, and making one the zone of this process (TZ).
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::host {

// Where the host keeps its zones, as the C library looks for them without TZDIR.
inline constexpr const char* kZoneFolder = "/usr/share/zoneinfo";
// The file that names the host's own zone.
inline constexpr const char* kHostZoneFile = "/etc/localtime";

// True when `name` ("Europe/Berlin", "UTC") is a zone file of the host's database: a relative
// path without "..", naming a regular file that starts with the zone-file mark. Otherwise
// false, with `why` a phrase saying what is wrong.
bool is_zone_name(std::string_view name, std::string& why);

// The TZ value for the zone `localtime` stands for: the zone's name when it links into a zone
// folder ("Europe/Berlin"), else ":<localtime>" when it exists, else "UTC" (what the C library
// uses without it).
std::string host_zone(const std::filesystem::path& localtime = kHostZoneFile);

// Sets TZ to `tz` and makes the C library read it again even when TZ already had that value (a
// zone file replaced under the same name). Programs started afterwards inherit it. False with
// the last error set when the environment cannot take it (out of memory); TZ may then hold a
// UTC stand-in, which the next successful call replaces.
[[nodiscard]] bool use_zone(const std::string& tz);

}  // namespace platform::host
