// Starting a device program: the host spawn, given this device's folder.
#include "platform/system/DeviceSpawn.h"

#include "platform/notify/DeviceDirectory.h"

namespace platform::system {

std::optional<Child> spawn_device_program(const std::string& host_path,
                                          const std::vector<std::string>& argv) {
  host::SpawnRequest request;
  request.program = host_path;
  request.argv = argv;
  // Without a usable folder the program inherits the caller's setting and meets the same fault.
  request.device_folder = notify::directory();
  return host::spawn_program(request);
}

}  // namespace platform::system
