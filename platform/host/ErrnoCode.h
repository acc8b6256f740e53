// The last-error code that stands for a host errno value in the host calls.
#pragma once
#include "wintypes.h"

namespace platform::host {

// ENOENT is ERROR_FILE_NOT_FOUND, EACCES/EPERM ERROR_ACCESS_DENIED, ENOEXEC ERROR_BAD_EXE_FORMAT;
// the rest map to the nearest code the platform has.
DWORD error_from_errno(int error);

}  // namespace platform::host
