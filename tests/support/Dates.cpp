// Dates relative to the device clock.
#include "tests/support/Dates.h"

#include <chrono>
#include <cstdio>

#include "platform/core/Clock.h"

namespace morrowset::test {

namespace clk = platform::core;

SYSTEMTIME monday_ahead(int days) {
  SYSTEMTIME from = clk::to_local(clk::DeviceClock::now() + std::chrono::days{days});
  // Days to the next Monday (1), counting the day itself when it is one.
  const int to_monday = (8 - from.wDayOfWeek) % 7;
  return day_after(from, to_monday);
}

SYSTEMTIME day_after(const SYSTEMTIME& day, int days, WORD hour, WORD minute, WORD second) {
  SYSTEMTIME at = day;
  at.wHour = hour;
  at.wMinute = minute;
  at.wSecond = second;
  at.wMilliseconds = 0;
  // Calendar arithmetic with no time zone: the same wall time, `days` on.
  const auto ticks = clk::to_ticks(at);
  if (!ticks) return SYSTEMTIME{};
  return clk::from_ticks(*ticks + std::chrono::days{days}).value_or(SYSTEMTIME{});
}

std::string wall_text(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

}  // namespace morrowset::test
