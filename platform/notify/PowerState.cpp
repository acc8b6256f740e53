// The power states' names, as the database, the log and the device tool spell them.
#include "platform/notify/Database.h"

namespace platform::notify {

const char* to_string(PowerState state) {
  switch (state) {
    case PowerState::On: return "on";
    case PowerState::Unattended: return "unattended";
    case PowerState::Suspended: return "suspended";
  }
  return "on";
}

std::optional<PowerState> power_state_from_string(std::string_view name) {
  for (PowerState state : {PowerState::On, PowerState::Unattended, PowerState::Suspended}) {
    if (name == to_string(state)) return state;
  }
  return std::nullopt;
}

}  // namespace platform::notify
