// Reading and printing device-local wall times.
#include "device/WallTime.h"

#include <cstdio>

#include "platform/core/Clock.h"

namespace device {
namespace {

// Converts between wall-time text and SYSTEMTIME, and prints device instants as local time.
// Parsing picks digits from fixed positions, then sends the result through ticks and back to test
// the date. The instant formatters convert to local time and share format_wall_time.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

std::optional<SYSTEMTIME> parse_wall_time(std::string_view text) {
  // The length is settled first, so the fixed indexes below stay inside the text: 16 characters
  // without seconds, 19 with them.
  if (text.size() != 16 && text.size() != 19) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || (text[10] != ' ' && text[10] != 'T') || text[13] != ':')
    return std::nullopt;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!digits(text, 0, 4, year) || !digits(text, 5, 2, month) || !digits(text, 8, 2, day) ||
      !digits(text, 11, 2, hour) || !digits(text, 14, 2, minute))
    return std::nullopt;
  if (text.size() == 19 && (text[16] != ':' || !digits(text, 17, 2, second))) return std::nullopt;
  // Month and day have no range check here; the conversion to ticks and back deals with them.
  if (year < 1601 || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wHour = static_cast<WORD>(hour);
  st.wMinute = static_cast<WORD>(minute);
  st.wSecond = static_cast<WORD>(second);
  const auto ticks = platform::core::to_ticks(st);
  if (!ticks) return std::nullopt;
  // The round trip rejects 31 April and its kind, and fills in the weekday.
  const auto normal = platform::core::from_ticks(*ticks);
  // If 31 April came back as 1 May, day 1 would differ from 31 and the text would be refused.
  if (!normal || normal->wDay != st.wDay || normal->wMonth != st.wMonth) return std::nullopt;
  return normal;
}

std::string format_wall_time(const SYSTEMTIME& st, bool milliseconds) {
  // Seven 16-bit fields of at most five digits and six separators make 41 characters, so even
  // unchecked values fit.
  char buffer[64];
  if (milliseconds) {
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth,
                  st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  } else {
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth,
                  st.wDay, st.wHour, st.wMinute, st.wSecond);
  }
  return buffer;
}

std::string format_device_instant(platform::core::DeviceTime instant) {
  return format_wall_time(platform::core::to_local(instant), true);
}

std::string format_zoned_instant(platform::core::DeviceTime instant, bool milliseconds) {
  namespace clk = platform::core;
  // The zone is looked up for the same instant, so the two passes of a repeated hour, alike as
  // wall times, differ in their abbreviation.
  return format_wall_time(clk::to_local(instant), milliseconds) + " " +
         clk::zone_at(instant).abbreviation;
}

}  // namespace device
