// Finding the host file of a program to start: a path is translated, a bare name searched in PATH.
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/host/ErrnoCode.h"
#include "platform/host/Programs.h"
#include "platform/system/Paths.h"
#include "winerror.h"

namespace platform::system {

std::optional<std::string> resolve_program(std::u16string_view device_path) {
  if (device_path.empty()) {
    fail(ERROR_FILE_NOT_FOUND, "cannot start \"\": no program named");
    return std::nullopt;
  }
  std::string host_path = to_host(device_path);
  if (host_path.find('/') == std::string::npos) return host::search_path(host_path);
  const host::Refusal refusal = host::check_executable(host_path);
  if (refusal.error != 0) {
    fail(host::error_from_errno(refusal.error),
         "cannot start \"" + core::to_host(device_path) + "\": " + refusal.why);
    return std::nullopt;
  }
  return host_path;
}

}  // namespace platform::system
