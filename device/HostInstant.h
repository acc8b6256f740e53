// Host instants (clock ticks, see platform/core/Clock.h) as the kernel's timers take them, and
// the kernel's clocks read in microseconds.
#pragma once
#include <cstdint>
#include <ctime>

namespace device {

// CLOCK_REALTIME's timespec of the instant. One before 1970 is long past and comes out as the
// earliest instant a timer fires for (1 ns), never as zero, which would disarm it.
timespec to_timespec(std::int64_t host_ticks);

// The clock's reading now (CLOCK_MONOTONIC, CLOCK_BOOTTIME, ...), in microseconds.
std::int64_t clock_us(clockid_t clock);

}  // namespace device
