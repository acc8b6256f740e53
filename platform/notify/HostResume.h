// What the service saw at the host's last resume from suspend, as the database keeps it.
#pragma once
#include <cstdint>
#include <optional>

namespace platform::notify {

// What the service saw at the host's last resume from suspend.
struct HostResume {
  std::int64_t wall_ms = 0;       // host CLOCK_REALTIME at the resume, ms since the Unix epoch
  std::int64_t monotonic_us = 0;  // CLOCK_MONOTONIC at the resume, us (logind's idle times use it)
  std::optional<std::int64_t> alarm_ms;  // the wake alarm's instant (CLOCK_REALTIME ms), if armed
  // The resume came within [alarm - 1 s, alarm + 30 s] and the alarm had expired. User input is
  // not part of this: the program that runs then checks it.
  bool woken_by_us = false;
  bool operator==(const HostResume&) const = default;
};

}  // namespace platform::notify
