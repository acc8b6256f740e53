// The time-zone and clock guards.
#include "tests/support/TimeGuards.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "platform/core/Clock.h"

namespace morrowset::test {

SYSTEMTIME wall_time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second,
                     WORD milliseconds) {
  SYSTEMTIME st{year, month, 0, day, hour, minute, second, milliseconds};
  if (auto ticks = platform::core::to_ticks(st)) {
    if (auto full = platform::core::from_ticks(*ticks)) st.wDayOfWeek = full->wDayOfWeek;
  }
  return st;
}

TimeZoneGuard::TimeZoneGuard(const char* zone) {
  if (const char* previous = std::getenv("TZ")) m_previous = previous;
  ::setenv("TZ", zone, 1);
  ::tzset();
}

TimeZoneGuard::~TimeZoneGuard() {
  if (m_previous) {
    ::setenv("TZ", m_previous->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

ClockGuard::ClockGuard() : ClockGuard(platform::core::host_now()) {}

ClockGuard::ClockGuard(const SYSTEMTIME& local) : ClockGuard(std::int64_t{0}) { set(local); }

ClockGuard::ClockGuard(std::int64_t instant_ticks)
    : m_now(std::make_shared<std::atomic<std::int64_t>>(instant_ticks)) {
  // The source holds its own reference, so it stays valid even if called after the guard ends.
  platform::core::set_host_source([now = m_now] { return now->load(); });
  platform::core::set_offset(0);
}

ClockGuard::~ClockGuard() {
  platform::core::reset_host_source();
  platform::core::invalidate_offset();
}

void ClockGuard::set(const SYSTEMTIME& local) {
  auto instant = platform::core::from_local(local);
  if (!instant) {
    ADD_FAILURE() << "ClockGuard: invalid local time " << local.wYear << '-' << local.wMonth << '-'
                  << local.wDay << ' ' << local.wHour << ':' << local.wMinute << ':'
                  << local.wSecond << '.' << local.wMilliseconds;
    return;
  }
  m_now->store(*instant);
}

void ClockGuard::set_ticks(std::int64_t instant_ticks) { m_now->store(instant_ticks); }

void ClockGuard::advance(std::int64_t milliseconds) {
  m_now->fetch_add(milliseconds * platform::core::kTicksPerMillisecond);
}

std::int64_t ClockGuard::now_ticks() const { return m_now->load(); }

}  // namespace morrowset::test
