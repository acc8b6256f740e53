// The time functions of the surface: the device's local time and the FILETIME conversions.
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// Converts between calendar fields, a 64-bit tick count and the two 32-bit halves of a FILETIME.
// Both conversions leave calendar checks to to_ticks and from_ticks; when those give nothing, they
// report ERROR_INVALID_PARAMETER with the offending value in the text and leave the output
// unwritten.
std::string describe(const SYSTEMTIME& st) {
  return std::to_string(st.wYear) + '-' + std::to_string(st.wMonth) + '-' +
         std::to_string(st.wDay) + ' ' + std::to_string(st.wHour) + ':' +
         std::to_string(st.wMinute) + ':' + std::to_string(st.wSecond) + '.' +
         std::to_string(st.wMilliseconds);
}

}  // namespace

void GetLocalTime(LPSYSTEMTIME lpSystemTime) {
  *lpSystemTime = platform::core::to_local(platform::core::DeviceClock::now());
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime) {
  const std::optional<platform::core::Ticks> ticks = platform::core::to_ticks(*lpSystemTime);
  if (!ticks) {
    platform::fail(ERROR_INVALID_PARAMETER, "not a valid time: " + describe(*lpSystemTime));
    return FALSE;
  }
  // Unsigned, so the split is plain bit work: a count of 0x100000002 gives high 1 and low 2.
  const auto value = static_cast<std::uint64_t>(ticks->count());
  lpFileTime->dwLowDateTime = static_cast<DWORD>(value);
  lpFileTime->dwHighDateTime = static_cast<DWORD>(value >> 32);
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime) {
  const std::uint64_t value =
      (std::uint64_t{lpFileTime->dwHighDateTime} << 32) | lpFileTime->dwLowDateTime;
  // With the high bit set the value is negative on the signed scale: no date has it.
  std::optional<SYSTEMTIME> st;
  // Tested before the signed cast; a high half of 0x80000000 leaves st empty and so fails below
  // like a date from_ticks refuses.
  if (value >> 63 == 0)
    st = platform::core::from_ticks(platform::core::Ticks{static_cast<std::int64_t>(value)});
  if (!st) {
    platform::fail(ERROR_INVALID_PARAMETER, "file time out of range: " + std::to_string(value));
    return FALSE;
  }
  *lpSystemTime = *st;
  return TRUE;
}

// Joining the halves lets the high one decide first: high 1, low 0 ranks above high 0, low
// 0xFFFFFFFF. No range check applies.
LONG CompareFileTime(const FILETIME* lpFileTime1, const FILETIME* lpFileTime2) {
  const std::uint64_t a =
      (std::uint64_t{lpFileTime1->dwHighDateTime} << 32) | lpFileTime1->dwLowDateTime;
  const std::uint64_t b =
      (std::uint64_t{lpFileTime2->dwHighDateTime} << 32) | lpFileTime2->dwLowDateTime;
  return a < b ? -1 : (a > b ? 1 : 0);
}
