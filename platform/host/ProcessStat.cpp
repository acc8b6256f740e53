// Reading /proc/PID/stat whole and cutting off its head.
#include "platform/host/ProcessStat.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/host/UniqueFd.h"

namespace platform::host {

std::optional<std::string> process_stat_fields(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/stat";
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  char buffer[4096];
  const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
  if (n < 0) return std::nullopt;
  if (n == 0) {
    errno = ESRCH;
    return std::nullopt;
  }
  const std::string_view stat(buffer, static_cast<std::size_t>(n));
  // The name in parentheses may hold anything; the fields after its last ')' are plain.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string_view::npos) {
    errno = EINVAL;
    return std::nullopt;
  }
  return std::string(stat.substr(name_end + 1));
}

}  // namespace platform::host
