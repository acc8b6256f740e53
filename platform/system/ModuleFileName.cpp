// GetModuleFileNameW: the device form of the running executable's path.
#include <cstdint>
#include <string>

#include "platform/client/CommandBatch.h"
#include "platform/core/Error.h"
#include "platform/host/Programs.h"
#include "platform/system/Paths.h"
#include "winbase.h"
#include "winerror.h"

// Copies the running executable's path, in device form, into the caller's buffer and returns its
// length without the terminating null. The path is kept between calls and reused while
// running_command() gives the same nonzero number; with no command running, each call reads it
// again.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  if (hModule != nullptr) {
    platform::fail(ERROR_INVALID_HANDLE, "GetModuleFileNameW knows only the running module");
    return 0;
  }
  if (lpFilename == nullptr || nSize == 0) {
    platform::fail(ERROR_INSUFFICIENT_BUFFER, "no room for the module file name");
    return 0;
  }
  // Within one dialog command the path is read once: Apply asks for it for every entry.
  static std::uint64_t read_for = 0;
  static std::u16string read;
  const std::uint64_t command = platform::client::running_command();
  if (command == 0 || command != read_for) {
    const std::optional<std::string> host = platform::host::own_executable();
    // Leaving here keeps read and read_for as a matching pair.
    if (!host) return 0;
    read = platform::system::to_device(*host);
    read_for = command;
  }
  const std::u16string& device = read;
  // Equality counts as too small because the null needs a place: a 10-unit path with nSize 10 gets
  // 9 units and a null, and 10 is returned.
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
