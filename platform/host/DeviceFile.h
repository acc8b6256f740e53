// Opening a file of the device folder (its lock, its error file, its run log): never through a
// symbolic link, and only a regular file, so a link planted in the folder cannot turn a write
// of the device's into a write of some other file.
#pragma once
#include <fcntl.h>

#include <filesystem>

#include "platform/host/UniqueFd.h"

namespace platform::host {

// open(2) with `flags` (O_CREAT with mode 0600 when asked), O_NOFOLLOW and O_CLOEXEC added.
// Closed with the last error set and a detail naming the file when it is a link, not a regular
// file, or cannot be opened; errno then says why (ELOOP for a link, EINVAL for
// another kind of file).
UniqueFd open_device_file(const std::filesystem::path& file, int flags);

}  // namespace platform::host
