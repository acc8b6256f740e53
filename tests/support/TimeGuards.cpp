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

ClockGuard::ClockGuard() : ClockGuard(platform::core::HostClock::now()) {}

ClockGuard::ClockGuard(const SYSTEMTIME& local) : ClockGuard(platform::core::HostTime{}) {
  set(local);
}

ClockGuard::ClockGuard(platform::core::HostTime instant)
    : m_now(std::make_shared<std::atomic<platform::core::HostTime>>(instant)) {
  // The source holds its own reference, so it stays valid even if called after the guard ends.
  platform::core::set_host_source([now = m_now] { return now->load(); });
  platform::core::set_offset(platform::core::Ticks::zero());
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
  // The offset is zero while the guard holds: the device instant is the host's.
  m_now->store(platform::core::HostTime{instant->time_since_epoch()});
}

void ClockGuard::set(platform::core::HostTime instant) { m_now->store(instant); }

void ClockGuard::advance(std::chrono::milliseconds span) {
  // No fetch_add for a time point; a compare-exchange loop keeps a concurrent reader whole.
  platform::core::HostTime now = m_now->load();
  while (!m_now->compare_exchange_weak(now, now + span)) {
  }
}

platform::core::HostTime ClockGuard::now() const { return m_now->load(); }

}  // namespace morrowset::test
