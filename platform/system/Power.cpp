// GetSystemPowerState and SetSystemPowerState over the power state the device keeps.
#include <algorithm>
#include <cctype>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/notify/DeviceState.h"
#include "platform/power/HostPower.h"
#include "pm.h"
#include "winerror.h"

namespace {

using platform::notify::PowerState;

DWORD flag_of(PowerState state) {
  switch (state) {
    case PowerState::On: return POWER_STATE_ON;
    case PowerState::Unattended: return POWER_STATE_UNATTENDED;
    case PowerState::Suspended: return POWER_STATE_SUSPEND;
  }
  return 0;
}

std::optional<PowerState> state_of_flags(DWORD flags) {
  switch (flags) {
    case POWER_STATE_ON: return PowerState::On;
    case POWER_STATE_UNATTENDED: return PowerState::Unattended;
    case POWER_STATE_SUSPEND: return PowerState::Suspended;
    default: return std::nullopt;
  }
}

// The names GetSystemPowerState gives, in any case; "suspend" too, the handheld's own word.
std::optional<PowerState> state_of_name(std::u16string_view name) {
  std::string host = platform::core::to_host(name);
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (host == "suspend") return PowerState::Suspended;
  return platform::notify::power_state_from_string(host);
}

DWORD last_error_or(DWORD fallback) {
  const DWORD code = GetLastError();
  return code != ERROR_SUCCESS ? code : fallback;
}

}  // namespace

// With host power on the state is the host's: unattended only when our alarm woke it and no one
// has touched it since; the emulated state is not read.
DWORD GetSystemPowerState(LPWSTR pBuffer, DWORD dwBufChars, PDWORD pdwFlags) {
  namespace host_power = platform::power::host_power;
  const std::optional<PowerState> state =
      host_power::enabled()
          ? std::optional(host_power::unattended() ? PowerState::Unattended : PowerState::On)
          : platform::notify::power_state();
  if (!state) return last_error_or(ERROR_DATABASE_FAILURE);
  if (pBuffer != nullptr && dwBufChars > 0) {
    const std::u16string name = platform::core::to_device(platform::notify::to_string(*state));
    const std::size_t written = std::min<std::size_t>(name.size(), dwBufChars - 1);
    name.copy(pBuffer, written);
    pBuffer[written] = 0;
  }
  if (pdwFlags != nullptr) *pdwFlags = flag_of(*state);
  return ERROR_SUCCESS;
}

// Options are accepted and have no effect: every change here is immediate, as if forced. With
// host power on, "on" also keeps the host awake for this process (HostPower.h); the emulated
// state records every change as it does with host power off.
DWORD SetSystemPowerState(LPCWSTR psState, DWORD StateFlags, DWORD /*Options*/) {
  const std::optional<PowerState> state =
      psState != nullptr ? state_of_name(psState) : state_of_flags(StateFlags);
  if (!state) {
    platform::fail(ERROR_INVALID_PARAMETER,
                   psState != nullptr
                       ? "unknown power state \"" + platform::core::to_host(psState) + "\""
                       : "unknown power state flags " + std::to_string(StateFlags));
    return ERROR_INVALID_PARAMETER;
  }
  if (*state == PowerState::On && platform::power::host_power::enabled()) {
    platform::power::host_power::keep_awake();
  }
  if (!platform::notify::set_power_state(*state, "SetSystemPowerState")) {
    return last_error_or(ERROR_DATABASE_FAILURE);
  }
  return ERROR_SUCCESS;
}
