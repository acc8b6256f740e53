// GetModuleFileNameW: the device form of the running executable's path.
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/system/ErrnoCode.h"
#include "platform/system/Paths.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// The target of /proc/self/exe, or null with the last error set.
std::optional<std::string> executable_path() {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) {
      const int error = errno;
      platform::fail(platform::system::error_from_errno(error),
                     "cannot read /proc/self/exe: " + std::generic_category().message(error));
      return std::nullopt;
    }
    // A target that fills the buffer may have been cut: readlink does not say.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

}  // namespace

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr) {
    platform::fail(ERROR_INVALID_HANDLE, "GetModuleFileNameW knows only the running module");
    return 0;
  }
  if (lpFilename == nullptr || nSize == 0) {
    platform::fail(ERROR_INSUFFICIENT_BUFFER, "no room for the module file name");
    return 0;
  }
  const std::optional<std::string> host = executable_path();
  if (!host) return 0;
  const std::u16string device = platform::paths::to_device(*host);
  if (device.size() >= nSize) {
    device.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = 0;
    platform::fail(ERROR_INSUFFICIENT_BUFFER,
                   "the module file name has " + std::to_string(device.size()) + " code units");
    return nSize;
  }
  device.copy(lpFilename, device.size());
  lpFilename[device.size()] = 0;
  return static_cast<DWORD>(device.size());
}
