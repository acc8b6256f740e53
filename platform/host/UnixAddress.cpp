// Filling sun_path, checked against its size.
#include "platform/host/UnixAddress.h"

#include <sys/socket.h>

#include <cstring>

namespace platform::host {

// Builds a socket-file address by copying the path into a zeroed sun_path, where 107 bytes of
// Linux's 108 still leave the closing NUL.
std::optional<sockaddr_un> unix_address(std::string_view path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

}  // namespace platform::host
