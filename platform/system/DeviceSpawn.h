// Starting host processes the way the device does (see platform/host/ProgramSpawn.h), with
// MORROWSET_DEVICE naming this device's folder so the started program sees the same device.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/ProgramSpawn.h"

namespace platform::system {

using Child = host::Child;

// argv[0] included. Null with the last error set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_BAD_EXE_FORMAT) when the program could not be started.
std::optional<Child> spawn_device_program(const std::string& host_path,
                                          const std::vector<std::string>& argv);

// The C run-time's split of a command line into arguments: whitespace separates, double quotes
// group, backslashes are literal unless they precede a quote (2n backslashes and a quote give n
// backslashes and a delimiter; 2n+1 give n and a literal quote).
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

}  // namespace platform::system
