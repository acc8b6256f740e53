// The next start time of an entry, and the two local-time steps it is made of.
#include "schedule/ScheduleEntry.h"
#include "winbase.h"

namespace {

// 24 hours in 100-ns units.
constexpr ULONGLONG kTicksPerDay = 864'000'000'000ULL;
// With a weekday selected, at most six further days are ever needed; the seventh only bounds
// an entry that has none.
constexpr int kMaxDaySteps = 7;

ULONGLONG ToTicks(const FILETIME& time) {
  return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

SYSTEMTIME CScheduleEntry::ComputeNextRun(BOOL force) const {
  SYSTEMTIME next;
  GetLocalTime(&next);
  next.wHour = m_hour;
  next.wMinute = m_minute;
  next.wSecond = 0;
  next.wMilliseconds = 0;
  if (force || IsNotAfterNow(next)) {
    if (!AddOneDay(next)) {
      return next;
    }
  }
  for (int step = 0; step < kMaxDaySteps; ++step) {
    if (next.wDayOfWeek < 7 && ((m_days >> next.wDayOfWeek) & 1) != 0) {
      break;
    }
    if (!AddOneDay(next)) {
      break;
    }
  }
  return next;
}

BOOL CScheduleEntry::AddOneDay(SYSTEMTIME& time) {
  FILETIME file;
  if (!SystemTimeToFileTime(&time, &file)) {
    return FALSE;
  }
  const ULONGLONG ticks = ToTicks(file) + kTicksPerDay;
  file.dwLowDateTime = static_cast<DWORD>(ticks);
  file.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  SYSTEMTIME later;
  if (!FileTimeToSystemTime(&file, &later)) {
    return FALSE;
  }
  time = later;
  return TRUE;
}

BOOL CScheduleEntry::IsNotAfterNow(const SYSTEMTIME& time) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  FILETIME given;
  FILETIME current;
  if (!SystemTimeToFileTime(&time, &given) || !SystemTimeToFileTime(&now, &current)) {
    return FALSE;
  }
  return CompareFileTime(&given, &current) <= 0 ? TRUE : FALSE;
}
