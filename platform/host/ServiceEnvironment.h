// The environment the device service runs with, and so every program it starts: a fixed, small
// choice from the user's, the same whoever started the service.
#pragma once
#include <string>
#include <vector>

namespace platform::host {

// The "NAME=value" entries of `from` that describe the user's session: HOME, USER, LOGNAME,
// PATH, SHELL, LANG, LC_*, XDG_*, DISPLAY, WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// DBUS_SYSTEM_BUS_ADDRESS and MORROWSET_DEVICE, in the order found. Nothing else: no LD_* (no
// library is preloaded into what the device starts), no TZ (the device has its own zone), no
// one-off variable of a client.
std::vector<std::string> service_environment(char* const* from);

// Replaces this process's environment with service_environment() of it. False with the last
// error set when the environment could not be rebuilt.
bool adopt_service_environment();

}  // namespace platform::host
