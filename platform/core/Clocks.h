// The time vocabulary: the ticks duration and the clocks the platform reads, each with its own
// time point type, so an instant of one clock never passes for another's or for a duration. A
// bare count appears only at a system call (timespec), in a stored column and in the log.
#pragma once
#include <time.h>

#include <chrono>
#include <cstdint>

namespace platform::core {

// 100 ns, FILETIME's unit: the unit of every device and host instant.
using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

// The host's wall clock (CLOCK_REALTIME), counted from 1601-01-01 00:00 UTC. now() reads it
// through the seam tests may replace (Clock.h: set_host_source).
struct HostClock {
  using rep = Ticks::rep;
  using period = Ticks::period;
  using duration = Ticks;
  using time_point = std::chrono::time_point<HostClock>;
  static constexpr bool is_steady = false;
  static time_point now();
};

// The device's clock: the host's plus the device's offset (Clock.h), on the same scale. Its
// instants are the ones notifications name.
struct DeviceClock {
  using rep = Ticks::rep;
  using period = Ticks::period;
  using duration = Ticks;
  using time_point = std::chrono::time_point<DeviceClock>;
  static constexpr bool is_steady = false;
  static time_point now();
};

// CLOCK_MONOTONIC: steady, stands still while the host is suspended.
struct MonotonicClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<MonotonicClock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

// CLOCK_BOOTTIME: steady, and counts the time suspended, so its lead over the monotonic clock
// grows by exactly each sleep.
struct BootClock {
  using rep = std::int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now();
};

using HostTime = HostClock::time_point;
using DeviceTime = DeviceClock::time_point;
using MonotonicTime = MonotonicClock::time_point;
using BootTime = BootClock::time_point;

// 1970-01-01 00:00 UTC on the host clock.
inline constexpr HostTime kUnixEpoch{Ticks{116'444'736'000'000'000}};

// The host's three clocks read together, the wall clock as the kernel has it (not the seam).
struct HostClocks {
  HostTime realtime;
  MonotonicTime monotonic;
  BootTime boottime;
};
HostClocks read_host_clocks();

// The kernel's forms, at the system calls. An instant before 1970 is long past and comes out as
// the earliest instant a timer fires for (1 ns), never as zero, which would disarm it.
timespec to_timespec(HostTime instant);
timespec to_timespec(MonotonicTime instant);
timespec to_timespec(std::chrono::nanoseconds span);  // a negative span comes out as zero
HostTime host_time(const timespec& realtime);

// Milliseconds since the Unix epoch, the form the log and the wake helper's protocol carry.
std::int64_t unix_ms(HostTime instant);
HostTime from_unix_ms(std::int64_t ms);

}  // namespace platform::core
