// The user's systemd manager, over the user bus: whether this process is in a user session
// with a unit installed, and starting that unit as `systemctl --user start` does.
#pragma once
#include <chrono>
#include <optional>
#include <string_view>

namespace platform::system::user_unit {

// A systemd user manager runs for this user: its runtime folder $XDG_RUNTIME_DIR/systemd is
// there (it makes it as it starts). Nothing is asked of the bus.
bool in_user_session();

// Whether the manager knows the unit (LoadUnit, then its LoadState is "loaded"): false for one
// that is not installed or cannot be loaded; null with the last error set when the manager
// cannot be asked.
std::optional<bool> installed(std::string_view unit);

// StartUnit(unit, "replace") and waits, up to `timeout`, for its job to end. True when it ended
// "done"; false with the last error set (the job's result, or why it could not be asked).
bool start(std::string_view unit, std::chrono::milliseconds timeout);

}  // namespace platform::system::user_unit
