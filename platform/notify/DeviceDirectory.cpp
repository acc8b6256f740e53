// Finding and creating the device folder, and refusing one that others could change.
#include "platform/notify/DeviceDirectory.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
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
  return default_folder();
}

}  // namespace

std::optional<std::filesystem::path> default_folder() {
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

namespace {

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

// A name the device itself keeps in its folder.
bool devices_name(std::string_view name) {
  for (const std::string_view own :
       {std::string_view(kDatabaseName), std::string_view(kServiceLockName),
        std::string_view(kServiceSocketName), std::string_view(kCommandLockName),
        std::string_view(kLeadWordsName), std::string_view(kServiceErrorsName),
        std::string_view(kRunLogName)}) {
    if (name == own) return true;
    // The database's side files, the older error file and run log.
    if (name.size() > own.size() && name.substr(0, own.size()) == own &&
        (name[own.size()] == '-' || name[own.size()] == '.'))
      return true;
  }
  return false;
}

// The folder is the device's: made here, holding the device's database, or empty (or holding
// only the device's own files); a folder the device finds empty gets its database file, so that
// it stays the device's whatever is put into it later. Never the root: as root it would pass
// every other test and fill / with the device's files.
bool is_devices_own(const std::filesystem::path& folder, const struct stat& info, bool made) {
  const std::string name = folder.string();
  struct stat root {};
  if (::stat("/", &root) == 0 && root.st_dev == info.st_dev && root.st_ino == info.st_ino) {
    fail(ERROR_ACCESS_DENIED, "the device folder " + name +
                                  " is the root of the file system; name a folder of its own");
    return false;
  }
  const std::filesystem::path database = folder / kDatabaseName;
  struct stat db {};
  if (::lstat(database.c_str(), &db) == 0) return true;
  if (!made) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
      const std::string entry = it->path().filename().string();
      if (devices_name(entry)) continue;
      fail(ERROR_ACCESS_DENIED, "the device folder " + name + " holds files that are not the " +
                                    "device's (such as " + entry +
                                    "); name an empty folder or one the device made");
      return false;
    }
    if (ec) {
      fail(code_for(ec.value()),
           "cannot read the device folder " + name + ": " + ec.message());
      return false;
    }
  }
  // Another process making it at the same moment is as good.
  const int fd = ::open(database.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
  if (fd >= 0) {
    ::close(fd);
  } else if (errno != EEXIST) {
    const int error = errno;
    fail(code_for(error),
         "cannot create the database of the device folder " + name + ": " + std::strerror(error));
    return false;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> directory() {
  std::optional<std::filesystem::path> folder = chosen_folder();
  if (!folder) return std::nullopt;
  const std::string name = folder->string();

  bool made = false;
  const auto make = [&name, &made]() {
    if (::mkdir(name.c_str(), 0700) == 0) {
      made = true;
      return 0;
    }
    return errno == EEXIST ? 0 : errno;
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
  if (!is_devices_own(*folder, info, made)) return std::nullopt;
  return folder;
}

}  // namespace platform::notify
