// The address of a socket file, as bind, connect and sendto take it.
#pragma once
#include <sys/un.h>

#include <optional>
#include <string_view>

namespace platform::host {

// An AF_UNIX address naming `path`, with the NUL after it. Null when the path and its NUL do not
// fit sun_path: cut short there, it would name another file.
std::optional<sockaddr_un> unix_address(std::string_view path);

}  // namespace platform::host
