// errno values as last-error codes.
#include "platform/host/ErrnoCode.h"

#include <cerrno>
#include <system_error>

#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::host {

DWORD error_from_errno(int error) {
  switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY: return ERROR_ACCESS_DENIED;
    case ENOEXEC:
    case ELIBBAD:
    case ELIBACC: return ERROR_BAD_EXE_FORMAT;
    case ENOMEM:
    case EAGAIN:
    case EMFILE:
    case ENFILE: return ERROR_NOT_ENOUGH_MEMORY;
    case E2BIG:
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case EIO: return ERROR_READ_FAULT;
    // Whatever else stopped the program, it could not be run; the detail keeps the cause.
    default: return ERROR_ACCESS_DENIED;
  }
}

void fail_from_errno(int error, const std::string& what) {
  fail(error_from_errno(error), what + ": " + std::generic_category().message(error));
}

}  // namespace platform::host
