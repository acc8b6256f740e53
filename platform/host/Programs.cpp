// The PATH search, the executable check and the own-executable lookup, one copy of each.
#include "platform/host/Programs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/host/ErrnoCode.h"

namespace platform::host {
namespace {

// What execvp searches when PATH is unset.
constexpr std::string_view kDefaultSearchPath = "/bin:/usr/bin";

std::nullopt_t refuse(const Refusal& refusal, std::string_view program) {
  fail(error_from_errno(refusal.error),
       "cannot start \"" + std::string(program) + "\": " + refusal.why);
  return std::nullopt;
}

}  // namespace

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

std::optional<std::string> own_executable() {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), target.size());
    if (length < 0) {
      const int error = errno;
      fail_from_errno(error, "cannot read /proc/self/exe");
      return std::nullopt;
    }
    // A target that fills the buffer may have been cut: readlink does not say.
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

std::optional<std::string> find_sibling(const std::string& name) {
  if (const std::optional<std::string> self = own_executable()) {
    const std::string beside = (std::filesystem::path(*self).parent_path() / name).string();
    if (check_executable(beside).error == 0) return beside;
  }
  return search_path(name);
}

}  // namespace platform::host
