// Translation between device paths (backslashes, UTF-16) and host paths (slashes, WTF-8).
#include "platform/system/Paths.h"

#include <algorithm>

#include "platform/core/Text.h"

namespace platform::system {

std::string to_host(std::u16string_view device_path) {
  std::string host = core::to_host(device_path);
  std::replace(host.begin(), host.end(), '\\', '/');
  return host;
}

// A backslash inside a host file name cannot be told from a separator on the device; such
// names come back with a slash. Nothing the device keeps is named that way.
std::u16string to_device(std::string_view host_path) {
  std::u16string device = core::to_device(host_path);
  std::replace(device.begin(), device.end(), u'/', u'\\');
  return device;
}

}  // namespace platform::system
