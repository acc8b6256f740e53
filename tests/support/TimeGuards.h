// RAII guards for the process-wide time state the tests change: the time zone and the clock seam.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Clocks.h"
#include "wintypes.h"

namespace morrowset::test {

// A SYSTEMTIME from its fields, with wDayOfWeek filled in (0 when the fields are not a valid date).
SYSTEMTIME wall_time(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0,
                     WORD second = 0, WORD milliseconds = 0);

// Sets TZ to `zone` (an IANA name such as "Europe/Berlin") for its lifetime, calling tzset();
// on destruction restores the previous TZ, or unsets it if there was none, and calls tzset() again.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* zone);
  ~TimeZoneGuard();
  TimeZoneGuard(const TimeZoneGuard&) = delete;
  TimeZoneGuard& operator=(const TimeZoneGuard&) = delete;

 private:
  std::optional<std::string> m_previous;
};

// Replaces the host clock with one that stands still until set() or advance() moves it, and
// forces the device clock offset to 0, so GetLocalTime reads exactly what the test chose.
// A local SYSTEMTIME is taken in the time zone current at the call (create a TimeZoneGuard
// first): one in a daylight-saving gap gives the transition, an invalid one fails the test.
// On destruction the real host clock comes back and the offset is re-read from its provider
// (0 without one).
class ClockGuard {
 public:
  // Stands still at the real current instant.
  ClockGuard();
  explicit ClockGuard(const SYSTEMTIME& local);
  explicit ClockGuard(platform::core::HostTime instant);
  ~ClockGuard();
  ClockGuard(const ClockGuard&) = delete;
  ClockGuard& operator=(const ClockGuard&) = delete;

  // Moves the clock to a local wall time (current TZ), or to an instant.
  void set(const SYSTEMTIME& local);
  void set(platform::core::HostTime instant);
  // Moves the clock forward (or back, if negative).
  void advance(std::chrono::milliseconds span);
  // The instant the clock shows now.
  platform::core::HostTime now() const;

 private:
  std::shared_ptr<std::atomic<platform::core::HostTime>> m_now;
};

}  // namespace morrowset::test
