// The last error: a code per thread, with a line of detail for the tools.
#include "platform/core/Error.h"

#include "winerror.h"

namespace {
// The code and its detail belong together: both setters below write the two, so a detail never
// outlives the code it explains. Each thread has its own pair.
thread_local DWORD t_code = ERROR_SUCCESS;
thread_local std::string t_detail;

// A code not listed here still gets a word, and describe_last_error() appends its number, so it
// stays identifiable.
const char* generic_text(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "no error";
    case ERROR_FILE_NOT_FOUND: return "file not found";
    case ERROR_PATH_NOT_FOUND: return "path not found";
    case ERROR_ACCESS_DENIED: return "access denied";
    case ERROR_INVALID_HANDLE: return "invalid handle";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "not enough memory";
    case ERROR_BAD_FORMAT: return "bad format";
    case ERROR_INVALID_DATA: return "invalid data";
    case ERROR_WRITE_FAULT: return "write fault";
    case ERROR_READ_FAULT: return "read fault";
    case ERROR_NOT_SUPPORTED: return "not supported";
    case ERROR_ALREADY_EXISTS: return "already exists";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_INSUFFICIENT_BUFFER: return "buffer too small";
    case ERROR_BUSY: return "busy";
    case ERROR_BAD_EXE_FORMAT: return "not an executable";
    case ERROR_FILE_CORRUPT: return "file is damaged";
    case ERROR_DATABASE_FAILURE: return "database failure";
    default: return "error";
  }
}
}  // namespace

DWORD GetLastError() { return t_code; }

void SetLastError(DWORD dwErrCode) {
  t_code = dwErrCode;
  t_detail.clear();
}

namespace platform {

// The detail is taken by value, so even text obtained from last_error_detail() is copied before
// the stored string is replaced.
void fail(DWORD code, std::string detail) {
  t_code = code;
  t_detail = std::move(detail);
}

// The reference is to this thread's live string, which the next fail() or SetLastError() changes.
// A caller that needs the text across other calls copies it first, as notify_of_change does.
const std::string& last_error_detail() { return t_detail; }

// Only reads the state, so it can be called repeatedly. After SetLastError(ERROR_FILE_NOT_FOUND)
// it gives "file not found (error 2)".
std::string describe_last_error() {
  std::string line = t_detail.empty() ? generic_text(t_code) : t_detail;
  return line + " (error " + std::to_string(t_code) + ")";
}

}  // namespace platform
