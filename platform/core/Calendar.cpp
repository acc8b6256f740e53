// Proleptic Gregorian arithmetic between SYSTEMTIME fields and ticks, with no time zone.
#include <cstdint>
#include <optional>

#include "platform/core/Clock.h"

namespace platform::core {
namespace {

constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Days from 1601-01-01 to 1970-01-01, the epoch of the day-count algorithms below.
constexpr std::int64_t kDaysBefore1970 = 134'774;
// The range a SYSTEMTIME can name, either way; 30828 would overflow a signed FILETIME near its end.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

bool is_leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date, by counting in 400-year eras that start on March 1st.
std::int64_t days_from_civil(std::int64_t y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146'097 + doe - 719'468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

Civil civil_from_days(std::int64_t z) {
  z += 719'468;
  const std::int64_t era = (z >= 0 ? z : z - 146'096) / 146'097;
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (m <= 2), m, d};
}

}  // namespace

std::optional<std::int64_t> to_ticks(const SYSTEMTIME& st) {
  if (st.wYear < kFirstYear || st.wYear > kLastYear) return std::nullopt;
  if (st.wMonth < 1 || st.wMonth > 12) return std::nullopt;
  if (st.wDay < 1 || st.wDay > days_in_month(st.wYear, st.wMonth)) return std::nullopt;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) {
    return std::nullopt;
  }
  const std::int64_t days = days_from_civil(st.wYear, st.wMonth, st.wDay) + kDaysBefore1970;
  const std::int64_t seconds = (st.wHour * 60 + st.wMinute) * 60 + st.wSecond;
  return days * kTicksPerDay + seconds * kTicksPerSecond + st.wMilliseconds * kTicksPerMillisecond;
}

std::optional<SYSTEMTIME> from_ticks(std::int64_t ticks) {
  if (ticks < 0) return std::nullopt;
  const std::int64_t days = ticks / kTicksPerDay;
  const std::int64_t in_day = ticks % kTicksPerDay;
  const Civil date = civil_from_days(days - kDaysBefore1970);
  if (date.year > kLastYear) return std::nullopt;
  const std::int64_t seconds = in_day / kTicksPerSecond;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(date.year);
  st.wMonth = static_cast<WORD>(date.month);
  // 1601-01-01 was a Monday; wDayOfWeek counts from Sunday.
  st.wDayOfWeek = static_cast<WORD>((days + 1) % 7);
  st.wDay = static_cast<WORD>(date.day);
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  st.wMilliseconds = static_cast<WORD>(in_day % kTicksPerSecond / kTicksPerMillisecond);
  return st;
}

}  // namespace platform::core
