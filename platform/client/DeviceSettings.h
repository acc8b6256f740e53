// The device settings the service acts on, changed the one way: stored (Database.h says how),
// then the service notified. A failure to notify it is logged and left as the last error, as
// ServiceNotify.h says, and does not undo the setting: true whenever it was stored.
#pragma once
#include <string_view>

#include "platform/core/Clocks.h"

#include "platform/notify/Database.h"

namespace platform::client {

bool set_clock_offset(notify::Database& db, core::Ticks offset);
// An empty zone follows the host's.
bool set_time_zone(notify::Database& db, std::string_view zone);
// Over the shared database (notify::shared()); logs "host-power" with the change.
bool set_host_power(bool on);

}  // namespace platform::client
