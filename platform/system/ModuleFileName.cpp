// GetModuleFileNameW: the device form of the running executable's path.
#include <string>

#include "platform/core/Error.h"
#include "platform/host/Programs.h"
#include "platform/system/Paths.h"
#include "winbase.h"
#include "winerror.h"

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr) {
    platform::fail(ERROR_INVALID_HANDLE, "GetModuleFileNameW knows only the running module");
    return 0;
  }
  if (lpFilename == nullptr || nSize == 0) {
    platform::fail(ERROR_INSUFFICIENT_BUFFER, "no room for the module file name");
    return 0;
  }
  const std::optional<std::string> host = platform::host::own_executable();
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
