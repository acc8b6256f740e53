// The last error, with a line of detail for the tools to print.
#pragma once
#include <string>
#include <string_view>

#include "wintypes.h"

namespace platform {

// Sets the last error code and a one-line description of what failed (file names, causes).
void fail(DWORD code, std::string detail);
// The detail of the most recent fail() on this thread; empty after a plain SetLastError.
const std::string& last_error_detail();
// "detail (error N)" or, without detail, a generic line for the code: what a tool prints.
std::string describe_last_error();

}  // namespace platform
