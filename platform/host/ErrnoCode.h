// The last-error code that stands for a host errno value in the host calls.
#pragma once
#include <string>

#include "wintypes.h"

namespace platform::host {

// ENOENT is ERROR_FILE_NOT_FOUND, EACCES/EPERM ERROR_ACCESS_DENIED, ENOEXEC ERROR_BAD_EXE_FORMAT;
// the rest map to the nearest code the platform has.
DWORD error_from_errno(int error);

// Sets the last error to error_from_errno(error), its detail "<what>: <the errno's text>".
void fail_from_errno(int error, const std::string& what);

}  // namespace platform::host
