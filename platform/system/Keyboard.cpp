// keybd_event: keys go to the event log; the power key, pressed then released, suspends: the
// emulated device, or with host power on the host when this run woke it (HostPower.h).
#include <atomic>

#include "platform/notify/DeviceState.h"
#include "platform/notify/EventLog.h"
#include "platform/power/HostPower.h"
#include "winuser.h"

namespace {

// Held across calls: the press and the release come in two calls.
std::atomic<bool> g_power_key_down{false};

}  // namespace

void keybd_event(BYTE bVk, BYTE bScan, DWORD dwFlags, ULONG_PTR /*dwExtraInfo*/) {
  const bool up = (dwFlags & KEYEVENTF_KEYUP) != 0;
  platform::notify::log_quietly(
      platform::notify::event_kind::kKey,
      platform::notify::JsonLine().number("vk", bVk).number("scan", bScan).boolean("up", up));
  if (bVk != VK_OFF) return;
  if (!up) {
    g_power_key_down = true;
    return;
  }
  // A release without its press is a stray key, not a request to suspend.
  if (!g_power_key_down.exchange(false)) return;
  if (platform::power::host_power::enabled()) {
    (void)platform::power::host_power::power_key_released();
    return;
  }
  (void)platform::notify::set_power_state(platform::notify::PowerState::Suspended, "power key");
}
