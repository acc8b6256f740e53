// Device paths (backslashes) and host paths (slashes): "\usr\bin\tool" is "/usr/bin/tool".
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform::system {

std::string to_host(std::u16string_view device_path);
std::u16string to_device(std::string_view host_path);

// The host path of a program to start: a device path with a separator is translated; a bare
// name is looked up in PATH. Null with ERROR_FILE_NOT_FOUND, or ERROR_ACCESS_DENIED when it
// exists but is not an executable file.
std::optional<std::string> resolve_program(std::u16string_view device_path);

}  // namespace platform::system
