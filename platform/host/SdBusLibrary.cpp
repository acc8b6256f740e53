// The sd-bus calls the platform makes, each resolved from libsystemd the first time one is made.
//
// Linking libsystemd would map it and the six libraries it pulls in into every process (about a
// millisecond and 1.2 MiB each, in the firing path too), though only host power and the user
// bus use it. So nothing links it: these definitions stand in for its functions under their own
// names and declarations (the compiler checks them against sd-bus.h), and the library is loaded
// by the first of them that is called. A bus call added to the platform needs its function
// listed here; a missing one fails the link, never a run.
#include "platform/host/SdBusLibrary.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdarg>
#include <mutex>
#include <string>

#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::host::bus {

namespace {

// The soname of the library sd-bus.h describes; the package depends on it by name.
constexpr const char* kLibrary = "libsystemd.so.0";

struct Library {
  void* handle = nullptr;
  std::string error;  // dlerror()'s text when it would not load
};

const Library& library() {
  static Library loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    // RTLD_LOCAL: its symbols stay out of the global scope, where they would meet these.
    loaded.handle = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    if (loaded.handle == nullptr) {
      const char* why = ::dlerror();
      loaded.error = why != nullptr ? why : kLibrary;
    }
  });
  return loaded;
}

// The library's own definition of `name` (dlsym on its handle, never these), or null.
template <typename Function>
Function resolve(const char* name) {
  const Library& lib = library();
  if (lib.handle == nullptr) return nullptr;
  return reinterpret_cast<Function>(::dlsym(lib.handle, name));
}

// Each function is looked up once; a function-local static per stand-in.
#define MORROWSET_SD_FUNCTION(name) \
  static const auto real = resolve<decltype(&name)>(#name)

}  // namespace

bool library_available() {
  const Library& lib = library();
  if (lib.handle != nullptr) return true;
  platform::fail(ERROR_NOT_SUPPORTED, "cannot load " + std::string(kLibrary) +
                                          " for the bus: " + lib.error);
  return false;
}

}  // namespace platform::host::bus

using platform::host::bus::resolve;

// Calls that make a bus: without the library they fail as sd-bus fails without a bus.
#define MORROWSET_SD_OPEN(name)                                  \
  int name(sd_bus** ret) {                                       \
    MORROWSET_SD_FUNCTION(name);                                 \
    if (real == nullptr) return -ENOMEDIUM;                      \
    return real(ret);                                            \
  }
MORROWSET_SD_OPEN(sd_bus_open_system)
MORROWSET_SD_OPEN(sd_bus_open_user)
MORROWSET_SD_OPEN(sd_bus_default_system)
MORROWSET_SD_OPEN(sd_bus_default_user)
MORROWSET_SD_OPEN(sd_bus_new)
#undef MORROWSET_SD_OPEN

// The rest is called only on what the library made, or on an sd_bus_error that only it can
// have filled; without it they do nothing, as for a null object, and return `fallback`.
#define MORROWSET_SD_FORWARD(ret, name, params, args, fallback) \
  ret name params {                                             \
    MORROWSET_SD_FUNCTION(name);                                \
    if (real == nullptr) return fallback;                       \
    return real args;                                           \
  }

MORROWSET_SD_FORWARD(sd_bus*, sd_bus_flush_close_unref, (sd_bus * bus), (bus), nullptr)
MORROWSET_SD_FORWARD(sd_bus*, sd_bus_unref, (sd_bus * bus), (bus), nullptr)
MORROWSET_SD_FORWARD(sd_bus*, sd_bus_close_unref, (sd_bus * bus), (bus), nullptr)
MORROWSET_SD_FORWARD(sd_bus_message*, sd_bus_message_unref, (sd_bus_message * m), (m), nullptr)
MORROWSET_SD_FORWARD(sd_bus_slot*, sd_bus_slot_unref, (sd_bus_slot * slot), (slot), nullptr)
MORROWSET_SD_FORWARD(int, sd_bus_set_address, (sd_bus * bus, const char* address),
                     (bus, address), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_set_bus_client, (sd_bus * bus, int b), (bus, b), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_negotiate_fds, (sd_bus * bus, int b), (bus, b), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_start, (sd_bus * bus), (bus), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_set_method_call_timeout, (sd_bus * bus, uint64_t usec),
                     (bus, usec), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_get_fd, (sd_bus * bus), (bus), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_get_events, (sd_bus * bus), (bus), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_get_timeout, (sd_bus * bus, uint64_t* timeout_usec),
                     (bus, timeout_usec), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_process, (sd_bus * bus, sd_bus_message** r), (bus, r),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_wait, (sd_bus * bus, uint64_t timeout_usec),
                     (bus, timeout_usec), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_flush, (sd_bus * bus), (bus), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_call,
                     (sd_bus * bus, sd_bus_message* m, uint64_t usec, sd_bus_error* ret_error,
                      sd_bus_message** reply),
                     (bus, m, usec, ret_error, reply), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_new_method_call,
                     (sd_bus * bus, sd_bus_message** m, const char* destination,
                      const char* path, const char* interface, const char* member),
                     (bus, m, destination, path, interface, member), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_match_signal,
                     (sd_bus * bus, sd_bus_slot** ret, const char* sender, const char* path,
                      const char* interface, const char* member,
                      sd_bus_message_handler_t callback, void* userdata),
                     (bus, ret, sender, path, interface, member, callback, userdata),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_get_property,
                     (sd_bus * bus, const char* destination, const char* path,
                      const char* interface, const char* member, sd_bus_error* ret_error,
                      sd_bus_message** reply, const char* type),
                     (bus, destination, path, interface, member, ret_error, reply, type),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_get_property_trivial,
                     (sd_bus * bus, const char* destination, const char* path,
                      const char* interface, const char* member, sd_bus_error* ret_error,
                      char type, void* ret_ptr),
                     (bus, destination, path, interface, member, ret_error, type, ret_ptr),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_get_property_string,
                     (sd_bus * bus, const char* destination, const char* path,
                      const char* interface, const char* member, sd_bus_error* ret_error,
                      char** ret),
                     (bus, destination, path, interface, member, ret_error, ret), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_enter_container,
                     (sd_bus_message * m, char type, const char* contents), (m, type, contents),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_exit_container, (sd_bus_message * m), (m), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_open_container,
                     (sd_bus_message * m, char type, const char* contents), (m, type, contents),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_close_container, (sd_bus_message * m), (m),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_read_basic, (sd_bus_message * m, char type, void* p),
                     (m, type, p), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_append_basic,
                     (sd_bus_message * m, char type, const void* p), (m, type, p), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_skip, (sd_bus_message * m, const char* types),
                     (m, types), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_peek_type,
                     (sd_bus_message * m, char* type, const char** contents), (m, type, contents),
                     -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_at_end, (sd_bus_message * m, int complete),
                     (m, complete), -ENOMEDIUM)
MORROWSET_SD_FORWARD(int, sd_bus_message_is_signal,
                     (sd_bus_message * m, const char* interface, const char* member),
                     (m, interface, member), 0)
MORROWSET_SD_FORWARD(const char*, sd_bus_message_get_path, (sd_bus_message * m), (m), nullptr)
// An error that only the library can have set: without it, none is.
MORROWSET_SD_FORWARD(void, sd_bus_error_free, (sd_bus_error * e), (e), )
MORROWSET_SD_FORWARD(int, sd_bus_error_is_set, (const sd_bus_error* e), (e), 0)
MORROWSET_SD_FORWARD(int, sd_bus_error_has_name, (const sd_bus_error* e, const char* name),
                     (e, name), 0)
MORROWSET_SD_FORWARD(int, sd_bus_error_get_errno, (const sd_bus_error* e), (e), 0)
#undef MORROWSET_SD_FORWARD

// The variadic calls forward to the library's va_list forms.
#define MORROWSET_SD_VARIADIC(name, vname, params, last, args)   \
  int name params {                                              \
    MORROWSET_SD_FUNCTION(vname);                                \
    if (real == nullptr) return -ENOMEDIUM;                      \
    va_list ap;                                                  \
    va_start(ap, last);                                          \
    const int r = real args;                                     \
    va_end(ap);                                                  \
    return r;                                                    \
  }

MORROWSET_SD_VARIADIC(sd_bus_call_method, sd_bus_call_methodv,
                      (sd_bus * bus, const char* destination, const char* path,
                       const char* interface, const char* member, sd_bus_error* ret_error,
                       sd_bus_message** reply, const char* types, ...),
                      types,
                      (bus, destination, path, interface, member, ret_error, reply, types, ap))
MORROWSET_SD_VARIADIC(sd_bus_message_read, sd_bus_message_readv,
                      (sd_bus_message * m, const char* types, ...), types, (m, types, ap))
MORROWSET_SD_VARIADIC(sd_bus_message_append, sd_bus_message_appendv,
                      (sd_bus_message * m, const char* types, ...), types, (m, types, ap))
MORROWSET_SD_VARIADIC(sd_bus_set_property, sd_bus_set_propertyv,
                      (sd_bus * bus, const char* destination, const char* path,
                       const char* interface, const char* member, sd_bus_error* ret_error,
                       const char* type, ...),
                      type, (bus, destination, path, interface, member, ret_error, type, ap))
MORROWSET_SD_VARIADIC(sd_bus_emit_signal, sd_bus_emit_signalv,
                      (sd_bus * bus, const char* path, const char* interface, const char* member,
                       const char* types, ...),
                      types, (bus, path, interface, member, types, ap))
#undef MORROWSET_SD_VARIADIC
#undef MORROWSET_SD_FUNCTION
