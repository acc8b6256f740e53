// The system bus connection and the last error of a failed bus call.
#include "platform/host/Bus.h"

#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/core/Error.h"
#include "platform/host/BusError.h"
#include "platform/host/SdBusLibrary.h"
#include "winerror.h"

namespace platform::host::bus {

namespace {

constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

DWORD code_of(int r, const Error* error) {
  if (error != nullptr && error->is_set()) {
    if (error->has_name(SD_BUS_ERROR_ACCESS_DENIED) ||
        error->has_name(SD_BUS_ERROR_INTERACTIVE_AUTHORIZATION_REQUIRED)) {
      return ERROR_ACCESS_DENIED;
    }
    if (error->has_name(SD_BUS_ERROR_SERVICE_UNKNOWN) ||
        error->has_name(SD_BUS_ERROR_NAME_HAS_NO_OWNER) ||
        error->has_name(SD_BUS_ERROR_UNKNOWN_METHOD) ||
        error->has_name(SD_BUS_ERROR_UNKNOWN_OBJECT) ||
        error->has_name(SD_BUS_ERROR_UNKNOWN_PROPERTY)) {
      return ERROR_NOT_SUPPORTED;
    }
    if (error->name().ends_with(".OperationInProgress")) return ERROR_BUSY;
  }
  switch (-r) {
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case EBUSY:
    case EALREADY:
    case EINPROGRESS: return ERROR_BUSY;
    case ENOMEM: return ERROR_OUTOFMEMORY;
    case EBADMSG:
    case ENXIO: return ERROR_INVALID_DATA;
    default: return ERROR_NOT_SUPPORTED;  // no bus, no such service, the service went away
  }
}

}  // namespace

void BusUnref::operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
void MessageUnref::operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
void SlotUnref::operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }

bool fail(std::string_view what, int r, const Error* error) {
  std::string detail(what);
  if (error != nullptr && error->is_set()) {
    detail += ": ";
    detail += error->message().empty() ? error->name() : error->message();
    if (!error->name().empty() && !error->message().empty()) {
      detail += " (" + std::string(error->name()) + ")";
    }
  } else {
    detail += ": ";
    detail += std::strerror(-r);
  }
  platform::fail(code_of(r, error), std::move(detail));
  return false;
}

namespace {

Bus opened(int (*open)(sd_bus**), const char* which) {
  // Loaded here, by the first bus a process opens: with host power off none is.
  if (!library_available()) return nullptr;
  sd_bus* raw = nullptr;
  const int r = open(&raw);
  Bus bus(raw);
  if (r < 0) {
    fail(std::string("cannot connect to the ") + which, r);
    return nullptr;
  }
  // logind and the user's manager answer in milliseconds; a wedged one must not hold a run for
  // sd-bus's 25 s a call.
  (void)sd_bus_set_method_call_timeout(bus.get(), kCallTimeoutUs);
  return bus;
}

}  // namespace

Bus open_system() { return opened(sd_bus_open_system, "system bus"); }

Bus open_user() { return opened(sd_bus_open_user, "user's bus"); }

}  // namespace platform::host::bus
