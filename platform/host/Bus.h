// Owners for sd-bus objects, without sd-bus's header, and the system bus connection.
#pragma once
#include <memory>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace platform::host::bus {

struct BusUnref {
  void operator()(sd_bus* bus) const;  // flushes what is queued, then closes
};
struct MessageUnref {
  void operator()(sd_bus_message* message) const;
};
struct SlotUnref {
  void operator()(sd_bus_slot* slot) const;
};
using Bus = std::unique_ptr<sd_bus, BusUnref>;
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;
using Slot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The system bus (DBUS_SYSTEM_BUS_ADDRESS where the environment may be trusted), or null with
// the last error set. A method call on it fails after 5 s without an answer.
Bus open_system();
// The user's session bus (DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus), the same way.
Bus open_user();

}  // namespace platform::host::bus
