// A device file opened without following links, and refused when it is not a plain file.
#include "platform/host/DeviceFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/core/Error.h"
#include "platform/host/ErrnoCode.h"
#include "winerror.h"

namespace platform::host {

UniqueFd open_device_file(const std::filesystem::path& file, int flags) {
  // Not blocking, so that a FIFO in its place is refused rather than waited on.
  UniqueFd fd(::open(file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600));
  if (!fd) {
    const int error = errno;
    struct stat info {};
    if (error == ELOOP) {
      platform::fail(ERROR_ACCESS_DENIED, "the device file " + file.string() +
                                              " is a symbolic link, which the device never "
                                              "follows; remove it");
    } else if (error != ENOENT && ::lstat(file.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
      // A FIFO without a reader, a socket, a device: refused for what it is.
      platform::fail(ERROR_ACCESS_DENIED,
                     "the device file " + file.string() + " is not a regular file; remove it");
    } else {
      fail_from_errno(error, "cannot open " + file.string());
    }
    errno = error;
    return {};
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    fail_from_errno(errno, "cannot examine " + file.string());
    return {};
  }
  if (!S_ISREG(info.st_mode)) {
    platform::fail(ERROR_ACCESS_DENIED,
                   "the device file " + file.string() + " is not a regular file; remove it");
    errno = EINVAL;
    return {};
  }
  if ((flags & O_NONBLOCK) == 0) {
    const int status = ::fcntl(fd.get(), F_GETFL);
    if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) {
      fail_from_errno(errno, "cannot set up " + file.string());
      return {};
    }
  }
  return fd;
}

}  // namespace platform::host
