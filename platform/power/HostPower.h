// The power calls of a run with host power on: the reading, the lock that keeps the host awake
// for the run, and the power key that may put it back to sleep. Each step is logged.
#pragma once
#include <optional>

namespace platform::power::host_power {

// The device's host-power setting; off (the emulated power) when it cannot be read.
bool enabled();

// GetSystemPowerState's answer: true (unattended) only when this device's alarm woke the host,
// recently, and no one has touched it since (WokenByUs.h). Remembers the resume it judged, so
// that the power key later knows whether this run woke the machine.
bool unattended();

// SetSystemPowerState(POWER_STATE_ON): takes logind's sleep block lock for this process unless
// it already holds it. The lock ends with the power key's release or the process. A lock that
// cannot be taken is logged; the run goes on.
void keep_awake();

// The power key's release: drops the lock; then asks logind to suspend only when this run woke
// the machine (unattended(), then keep_awake()), no input has come since (re-checked just
// before the call), logind can suspend and no other program blocks sleep. Otherwise the host
// stays awake. Once per press, never retried; true when the suspend was requested.
bool power_key_released();

}  // namespace platform::power::host_power
