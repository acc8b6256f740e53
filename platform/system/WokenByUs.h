// Whether the host is unattended because this device's alarm woke it: the rule over the last
// resume the service saw, the host's clocks now and the graphical session's idle hint.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/notify/Database.h"
#include "platform/system/Logind.h"

namespace platform::system {

// The host's clocks at one instant.
struct HostClocks {
  std::int64_t wall_ms = 0;       // CLOCK_REALTIME
  std::int64_t monotonic_us = 0;  // CLOCK_MONOTONIC
  static HostClocks now();
};

// How long after its resume the run may still call it ours: the service starts a due entry at
// the resume, and its run asks at once; a reading later than this is of a machine someone kept.
inline constexpr std::int64_t kRecentResumeUs = 60'000'000;
// How far the wall clock may drift from the monotonic one since the resume before we take it
// that the host slept again (only the wall clock runs in suspend) or its clock was set.
inline constexpr std::int64_t kSleptAgainMs = 2'000;

struct WokenVerdict {
  bool woken_by_us = false;
  std::string_view reason;  // a word for the event log: "woken-by-us", or why not
};

// Ours only when the service recorded a resume our alarm explains, no sleep has come since,
// (when check_recent) the resume is at most kRecentResumeUs old, and the session has been idle
// since before the resume. An unknown idle hint means a person is there.
WokenVerdict judge_woken_by_us(const std::optional<notify::HostResume>& resume,
                               const HostClocks& now, const std::optional<IdleHint>& idle,
                               bool check_recent);

}  // namespace platform::system
