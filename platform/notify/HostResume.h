// What the service saw at the host's last resume from suspend, as the device state keeps it.
#pragma once
#include <optional>

#include "platform/core/Clocks.h"

namespace platform::notify {

// The clocks are kept to the stored units: the wall clock to the ms, the monotonic one to the us.
struct HostResume {
  core::HostTime realtime;        // the host's wall clock at the resume
  core::MonotonicTime monotonic;  // CLOCK_MONOTONIC at the resume (logind's idle times use it)
  std::optional<core::HostTime> alarm;  // the wake alarm's instant, if it was armed
  // Whether the wake alarm woke the host, by the window of platform/power/WokenByUs.h.
  bool woken_by_us = false;
  bool operator==(const HostResume&) const = default;
};

}  // namespace platform::notify
