// Choosing the service's environment from the user's.
#include "platform/host/ServiceEnvironment.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "platform/core/Error.h"
#include "platform/host/ErrnoCode.h"
#include "winerror.h"

// Reduces an environment to a fixed set of names and prefixes and can make the result this
// process's own. The filter copies entries from the array it is given; adopting runs it on
// environ, clears that and sets the copies again.
extern char** environ;

namespace platform::host {
namespace {

constexpr std::string_view kNames[] = {"HOME", "USER", "LOGNAME", "PATH", "SHELL", "LANG",
                                       "DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                       // Where logind is, for host power (unset: the usual).
                                       "DBUS_SYSTEM_BUS_ADDRESS", "MORROWSET_DEVICE"};
constexpr std::string_view kPrefixes[] = {"LC_", "XDG_"};

// Listed names must match whole, and a prefix needs something after it: "LC_ALL=C" is kept,
// "LC_=C" and "PATHS=x" are not.
bool kept(std::string_view entry) {
  const std::size_t equals = entry.find('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view name = entry.substr(0, equals);
  for (std::string_view n : kNames)
    if (name == n) return true;
  for (std::string_view p : kPrefixes)
    if (name.size() > p.size() && name.substr(0, p.size()) == p) return true;
  return false;
}

}  // namespace

std::vector<std::string> service_environment(char* const* from) {
  std::vector<std::string> out;
  // clearenv() can leave environ null, so null counts as empty.
  if (from == nullptr) return out;
  for (char* const* e = from; *e != nullptr; ++e)
    if (kept(*e)) out.emplace_back(*e);
  return out;
}

// No other thread may use the environment meanwhile; a failed setenv() leaves it partly filled.
bool adopt_service_environment() {
  // Copied first, since clearenv() drops the array being read.
  const std::vector<std::string> entries = service_environment(environ);
  if (::clearenv() != 0) {
    fail(ERROR_NOT_ENOUGH_MEMORY, "cannot clear the environment");
    return false;
  }
  for (const std::string& entry : entries) {
    // Always found, as kept() refuses entries without '='; later ones stay in the value.
    const std::size_t equals = entry.find('=');
    if (::setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1) != 0) {
      const int error = errno;
      fail_from_errno(error, "cannot set the environment");
      return false;
    }
  }
  return true;
}

}  // namespace platform::host
