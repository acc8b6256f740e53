// Proleptic Gregorian arithmetic between SYSTEMTIME fields and ticks, with no time zone.
#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/core/Clock.h"

namespace platform::core {
namespace {

using Days = std::chrono::duration<std::int64_t, std::ratio<86'400>>;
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

std::optional<Ticks> to_ticks(const SYSTEMTIME& st) {
  if (st.wYear < kFirstYear || st.wYear > kLastYear) return std::nullopt;
  if (st.wMonth < 1 || st.wMonth > 12) return std::nullopt;
  if (st.wDay < 1 || st.wDay > days_in_month(st.wYear, st.wMonth)) return std::nullopt;
  if (st.wHour > 23 || st.wMinute > 59 || st.wSecond > 59 || st.wMilliseconds > 999) {
    return std::nullopt;
  }
  const Days days{days_from_civil(st.wYear, st.wMonth, st.wDay) + kDaysBefore1970};
  return Ticks{days + std::chrono::hours{st.wHour} + std::chrono::minutes{st.wMinute} +
               std::chrono::seconds{st.wSecond} + std::chrono::milliseconds{st.wMilliseconds}};
}

std::optional<SYSTEMTIME> from_ticks(Ticks since_1601) {
  if (since_1601 < Ticks::zero()) return std::nullopt;
  const Days days = std::chrono::floor<Days>(since_1601);
  const Ticks in_day = since_1601 - days;
  const Civil date = civil_from_days(days.count() - kDaysBefore1970);
  if (date.year > kLastYear) return std::nullopt;
  const auto seconds = std::chrono::floor<std::chrono::seconds>(in_day).count();
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(date.year);
  st.wMonth = static_cast<WORD>(date.month);
  // 1601-01-01 was a Monday; wDayOfWeek counts from Sunday.
  st.wDayOfWeek = static_cast<WORD>((days.count() + 1) % 7);
  st.wDay = static_cast<WORD>(date.day);
  st.wHour = static_cast<WORD>(seconds / 3600);
  st.wMinute = static_cast<WORD>(seconds / 60 % 60);
  st.wSecond = static_cast<WORD>(seconds % 60);
  st.wMilliseconds =
      static_cast<WORD>(std::chrono::floor<std::chrono::milliseconds>(in_day).count() % 1000);
  return st;
}

}  // namespace platform::core
