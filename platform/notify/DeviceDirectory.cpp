// Finding and creating the device folder, and refusing one that others could change.
#include "platform/notify/DeviceDirectory.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

#include "platform/core/Error.h"
#include "winerror.h"

namespace platform::notify {
namespace {

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

std::optional<std::filesystem::path> chosen_folder() {
  if (const char* device = non_empty_env("MORROWSET_DEVICE")) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(device, ec);
    return ec ? std::filesystem::path(device) : absolute;
  }
  // A relative XDG_STATE_HOME is invalid by the base-directory rules and is ignored.
  if (const char* state = non_empty_env("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / "morrowset";
  }
  std::string home;
  if (const char* value = non_empty_env("HOME")) {
    home = value;
  } else if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir) {
    home = entry->pw_dir;
  }
  if (home.empty()) {
    fail(ERROR_PATH_NOT_FOUND, "no device folder: neither MORROWSET_DEVICE nor HOME is set");
    return std::nullopt;
  }
  return std::filesystem::path(home) / ".local" / "state" / "morrowset";
}

DWORD code_for(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return ERROR_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    default: return ERROR_WRITE_FAULT;
  }
}

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

std::optional<std::filesystem::path> directory() {
  std::optional<std::filesystem::path> folder = chosen_folder();
  if (!folder) return std::nullopt;
  const std::string name = folder->string();

  const auto make = [&name]() {
    return ::mkdir(name.c_str(), 0700) == 0 || errno == EEXIST ? 0 : errno;
  };
  int error = make();
  if (error == ENOENT) {
    // Parents get the usual mode; only the device folder itself is closed to others.
    std::error_code ec;
    std::filesystem::create_directories(folder->parent_path(), ec);
    error = ec ? ec.value() : make();
  }
  if (error != 0) {
    fail(code_for(error), "cannot create the device folder " + name + ": " + std::strerror(error));
    return std::nullopt;
  }

  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) {
    error = errno;
    fail(code_for(error), "cannot examine the device folder " + name + ": " + std::strerror(error));
    return std::nullopt;
  }
  if (!S_ISDIR(info.st_mode)) {
    fail(ERROR_PATH_NOT_FOUND, "the device folder " + name + " is not a folder");
    return std::nullopt;
  }
  if (info.st_uid != ::geteuid()) {
    fail(ERROR_ACCESS_DENIED, "the device folder " + name + " belongs to user " +
                                  std::to_string(info.st_uid) + ", not to this user (" +
                                  std::to_string(::geteuid()) + ")");
    return std::nullopt;
  }
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    fail(ERROR_ACCESS_DENIED, "the device folder " + name +
                                  " is writable by group or others (mode " +
                                  mode_text(info.st_mode) + "); make it 0700 (chmod 700)");
    return std::nullopt;
  }
  return folder;
}

}  // namespace platform::notify
