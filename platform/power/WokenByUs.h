// Whether this device's wake alarm woke the host and left it unattended: the one rule, judged in
// two steps. At a resume the service judges the alarm's part and keeps the answer with the
// resume (HostResume::woken_by_us); a run judges the rest over that record, the host's clocks
// now and the graphical session's idle hint. Its limits:
//   - the alarm had expired, and the resume came from kWokenEarly before its instant to
//     kWokenLate after it;
//   - no sleep since: the wall clock has run with the monotonic one since the resume, within
//     kSleptAgain;
//   - (for GetSystemPowerState's reading) the resume is at most kRecentResume old;
//   - the session has been idle since the resume or before it. An unknown idle hint means a
//     person is there.
#pragma once
#include <chrono>
#include <optional>
#include <string_view>

#include "platform/core/Clocks.h"
#include "platform/notify/HostResume.h"
#include "platform/power/Logind.h"

namespace platform::power {

// The RTC counts whole seconds, so a wake may read a little before the alarm's instant.
inline constexpr std::chrono::milliseconds kWokenEarly{1000};
// A slow resume (firmware, devices, the thaw of user space) arrives late.
inline constexpr std::chrono::milliseconds kWokenLate{30'000};
// The service starts a due entry at the resume and its run asks at once: a reading later than
// this is of a machine someone kept.
inline constexpr std::chrono::seconds kRecentResume{60};
// Only the wall clock runs in suspend: a drift from the monotonic one past this since the resume
// means the host slept again (or its clock was set).
inline constexpr std::chrono::milliseconds kSleptAgain{2000};

// The wake alarm as the resume sees it: the instant it was last armed for (the one that expired,
// when one did since) and whether it expired.
struct AlarmSeen {
  std::optional<core::HostTime> at;
  bool expired = false;
};

// The alarm's part, at the resume: the alarm had expired and `resume` is within its window.
bool woken_by_alarm(core::HostTime resume, const AlarmSeen& alarm);

struct WokenVerdict {
  bool woken_by_us = false;
  std::string_view reason;  // a word for the event log: "woken-by-us", or why not
};

// The whole verdict, at a run: the resume recorded with the alarm's part, no sleep since, (when
// check_recent) a recent resume, and the idle hint.
WokenVerdict judge_woken_by_us(const std::optional<notify::HostResume>& resume,
                               const core::HostClocks& now, const std::optional<IdleHint>& idle,
                               bool check_recent);

}  // namespace platform::power
