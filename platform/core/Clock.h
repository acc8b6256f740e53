// The one seam through which the platform reads the time, the device clock's offset, and the
// local-time conversions. Instants are on the clocks of Clocks.h: HostClock::now() reads the host
// clock through the seam below, DeviceClock::now() adds the device's offset to it.
#pragma once
#include <chrono>
#include <functional>
#include <optional>

#include "platform/core/Clocks.h"
#include "wintypes.h"

namespace platform::core {

// Tests replace the host clock in-process; reset restores the real one.
void set_host_source(std::function<HostTime()> source);
void reset_host_source();

// The device clock offset, added to the host clock by DeviceClock::now(). It comes from the
// provider the device installs (read once, then cached until invalidate_offset()), or from
// set_offset() in tests.
void set_offset_provider(std::function<Ticks()> provider);
void set_offset(Ticks offset);
void invalidate_offset();
Ticks offset();

// The same instant on the other clock, for a given device offset.
constexpr DeviceTime on_device(HostTime instant, Ticks offset) {
  return DeviceTime{instant.time_since_epoch() + offset};
}
constexpr HostTime on_host(DeviceTime instant, Ticks offset) {
  return HostTime{instant.time_since_epoch() - offset};
}

// The local wall time of an instant in the host's time zone (TZ honoured).
SYSTEMTIME to_local(DeviceTime instant);
// The instant of a local wall time. A time in a daylight-saving gap gives the first valid
// instant after it (the transition); one in a fall-back overlap gives its first occurrence.
// Null for an invalid SYSTEMTIME.
std::optional<DeviceTime> from_local(const SYSTEMTIME& local);
// The same for a wall time chosen at the instant set_at: of the two instants of a time in a
// fall-back overlap, the first that is not before set_at, so that a time chosen during the
// second pass is not taken for the first, already gone (the first when both are before it).
std::optional<DeviceTime> from_local(const SYSTEMTIME& local, DeviceTime set_at);

// The time zone as it stands at an instant: its offset from UTC and its abbreviation ("CET",
// "CEST", "+0530" where the zone has none), for a printed time that says its zone.
struct ZoneAt {
  std::chrono::seconds utc_offset{0};
  char abbreviation[16] = {};
};
ZoneAt zone_at(DeviceTime instant);

// Pure calendar arithmetic, with no time zone: SYSTEMTIME fields <-> the span since
// 1601-01-01 00:00 of the same calendar (FILETIME's count).
std::optional<Ticks> to_ticks(const SYSTEMTIME& st);
std::optional<SYSTEMTIME> from_ticks(Ticks since_1601);

}  // namespace platform::core
