// Device-local wall times as the tool reads and prints them: "YYYY-MM-DD HH:MM[:SS]", read also
// with a "T" between date and time (ISO 8601, as `date -Iminutes` writes it without the offset).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clocks.h"
#include "wintypes.h"

namespace device {

// The forms parse_wall_time reads, for messages.
inline constexpr const char* kWallTimeForms = "YYYY-MM-DD HH:MM[:SS] or YYYY-MM-DDTHH:MM[:SS]";
// Strictly "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (or "T" for the space), a real calendar
// date and time of day; wDayOfWeek filled in. Null for anything else.
std::optional<SYSTEMTIME> parse_wall_time(std::string_view text);
// "YYYY-MM-DD HH:MM:SS", with ".mmm" appended when `milliseconds` is set.
std::string format_wall_time(const SYSTEMTIME& st, bool milliseconds = false);
// The device-local wall time of a device instant, formatted with milliseconds.
std::string format_device_instant(platform::core::DeviceTime instant);
// The same followed by the device zone's abbreviation then ("2026-12-24 04:34:00.000 CET"), for
// a person, who may not know that the device zone differs from the host's.
std::string format_zoned_instant(platform::core::DeviceTime instant, bool milliseconds = true);

}  // namespace device
