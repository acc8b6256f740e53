// Writing the tool's error lines, and the service's copies of them.
#include "device/Report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "device/ServiceErrors.h"
#include "platform/core/Error.h"
#include "platform/host/DeviceFile.h"
#include "winerror.h"

namespace device {
namespace {

struct Reporting {
  std::string name = "morrowset-device";
  std::optional<std::filesystem::path> file;
  std::function<void(const std::string&)> sink;
  bool in_sink = false;
};

Reporting& reporting() {
  static Reporting r;
  return r;
}

// Only while stderr is still the file: a service in the foreground keeps its terminal. When the
// fresh file cannot take over, the lines go on to the rotated one, which says why.
void rotate_errors(const std::filesystem::path& file, const std::string& name) {
  struct stat err {
  }, named{};
  if (::fstat(STDERR_FILENO, &err) != 0 || ::stat(file.c_str(), &named) != 0 ||
      err.st_dev != named.st_dev || err.st_ino != named.st_ino || !rotate_when_full(file)) {
    return;
  }
  const platform::host::UniqueFd fd =
      platform::host::open_device_file(file, O_WRONLY | O_CREAT | O_APPEND);
  int moved = -1;
  if (fd) {
    do {
      moved = ::dup2(fd.get(), STDERR_FILENO);
    } while (moved < 0 && (errno == EINTR || errno == EBUSY));
  }
  if (moved < 0) {
    const std::string why = fd ? std::strerror(errno) : platform::last_error_detail();
    std::fprintf(stderr, "%s: cannot go on writing errors to %s: %s\n", name.c_str(), file.c_str(),
                 why.c_str());
    std::fflush(stderr);
  }
}

}  // namespace

void set_report_name(std::string name) { reporting().name = std::move(name); }

void set_report_file(std::filesystem::path file) { reporting().file = std::move(file); }

void set_report_sink(std::function<void(const std::string& line)> sink) {
  reporting().sink = std::move(sink);
}

int report(std::string_view what) {
  Reporting& r = reporting();
  const std::string line = r.name + ": " + std::string(what);
  std::fputs((line + "\n").c_str(), stderr);
  std::fflush(stderr);
  if (r.file) rotate_errors(*r.file, r.name);
  if (r.sink && !r.in_sink) {
    // The caller may go on to read the last error it reported.
    const DWORD code = GetLastError();
    const std::string detail = platform::last_error_detail();
    r.in_sink = true;
    r.sink(line);
    r.in_sink = false;
    platform::fail(code, detail);
  }
  return 1;
}

int usage(std::string_view what) {
  (void)report(what);
  return kUsageError;
}

int report_last_error(std::string_view what) {
  return report(std::string(what) + ": " + platform::describe_last_error());
}

int report_errno(std::string_view what) {
  const int error = errno;
  return report(std::string(what) + ": " + std::strerror(error));
}

}  // namespace device
