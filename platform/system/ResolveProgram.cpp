// Finding the host file of a program to start: a path is translated, a bare name searched in PATH.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/system/ErrnoCode.h"
#include "platform/system/Paths.h"
#include "winerror.h"

namespace platform::paths {
namespace {

// What execvp searches when PATH is unset.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

struct Refusal {
  int error = 0;  // 0: the file may be executed
  std::string why;
};

Refusal check_executable(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return {errno, std::generic_category().message(errno)};
  }
  if (!S_ISREG(info.st_mode)) return {EACCES, "not a regular file"};
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0) {
    return {errno, "not executable: " + std::generic_category().message(errno)};
  }
  return {};
}

std::nullopt_t refuse(const Refusal& refusal, std::string_view program) {
  fail(system::error_from_errno(refusal.error),
       "cannot start \"" + std::string(program) + "\": " + refusal.why);
  return std::nullopt;
}

std::optional<std::string> search_path(const std::string& name) {
  const char* variable = std::getenv("PATH");
  const std::string_view search = variable ? std::string_view(variable) : kDefaultSearchPath;
  // As execvp does: a file found but not executable is reported only when no entry has one.
  bool denied = false;
  std::size_t begin = 0;
  while (begin <= search.size()) {
    std::size_t end = search.find(':', begin);
    if (end == std::string_view::npos) end = search.size();
    const std::string_view folder = search.substr(begin, end - begin);
    // An empty entry is the current folder, as the shell reads it.
    std::string candidate = folder.empty() ? name : std::string(folder) + "/" + name;
    const Refusal refusal = check_executable(candidate);
    if (refusal.error == 0) return candidate;
    if (refusal.error == EACCES || refusal.error == EPERM) denied = true;
    begin = end + 1;
  }
  if (denied) return refuse({EACCES, "found in PATH, but not an executable file"}, name);
  return refuse({ENOENT, "not found in PATH"}, name);
}

}  // namespace

std::optional<std::string> resolve_program(std::u16string_view device_path) {
  if (device_path.empty()) return refuse({ENOENT, "no program named"}, "");
  std::string host = to_host(device_path);
  if (host.find('/') == std::string::npos) return search_path(host);
  const Refusal refusal = check_executable(host);
  if (refusal.error != 0) return refuse(refusal, text::to_host(device_path));
  return host;
}

}  // namespace platform::paths
