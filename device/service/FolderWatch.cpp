// Watching the device folder: which events matter, and telling a folder that is gone.
#include "device/service/FolderWatch.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <string_view>

#include "device/Report.h"
#include "platform/notify/DeviceDirectory.h"

namespace device::service {
namespace {

namespace names = platform::notify;

}  // namespace

// Device and inode together tell one file from another whatever its name, so a file put in place
// under the same name compares as different. A failed stat of any kind, not only a missing file,
// gives null.
std::optional<FolderWatch::Identity> FolderWatch::identity_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

bool FolderWatch::open(const std::filesystem::path& folder) {
  m_path = folder;
  // Held open, the descriptor keeps the folder's inode from being freed and its number reused, so
  // gone() cannot mistake a new folder for this one.
  m_folder.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (!m_folder || ::fstat(m_folder.get(), &info) != 0) {
    report_errno("cannot open the device folder " + folder.string());
    return false;
  }
  m_folder_id = Identity{info.st_dev, info.st_ino};
  const auto database = identity_of(folder / names::kDatabaseName);
  const auto lock = identity_of(folder / names::kServiceLockName);
  if (!database || !lock) {
    report("the device folder " + folder.string() + " lost its database or lock while starting");
    return false;
  }
  m_database_id = *database;
  m_lock_id = *lock;

  // Non-blocking, because read() drains the queue until a read fails; a blocking descriptor would
  // hang it there.
  m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  // Through /proc: the folder's path may be too long for a path argument to name it.
  const std::string self = "/proc/self/fd/" + std::to_string(m_folder.get());
  if (!m_inotify || ::inotify_add_watch(m_inotify.get(), self.c_str(),
                                        IN_DELETE_SELF | IN_MOVE_SELF | IN_DELETE | IN_MOVED_FROM |
                                            IN_MOVED_TO | IN_CREATE | IN_MODIFY) < 0) {
    report_errno("cannot watch the device folder " + folder.string());
    return false;
  }
  return true;
}

FolderWatch::Seen FolderWatch::read() {
  Seen seen;
  // Aligned for the cast below, and far larger than one event with a 255-byte name; a buffer too
  // small for the next event would make the read fail.
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
    if (n <= 0) return seen;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Advanced before any `continue`, or a skipped event would be parsed forever. `len` includes
      // the name's padding: a 16-byte header with `len` 16 moves on by 32.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      // Tested before the name, since an overflow event carries none and would be dropped by the
      // `len` check.
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        // Events were dropped: anything may have happened.
        seen = Seen{true, true, true};
        continue;
      }
      if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        seen.files = true;
        continue;
      }
      if (event->len == 0) continue;
      const std::string_view name = event->name;
      if (name == names::kDatabaseName || name == names::kServiceLockName) {
        // Plain writes to the database are routine; only a name created, removed or moved can mean
        // another file.
        if ((event->mask & IN_MODIFY) == 0) seen.files = true;
      } else if (name == names::kServiceSocketName) {
        if ((event->mask & (IN_DELETE | IN_MOVED_FROM)) != 0) seen.socket = true;
      } else if (name == kDatabaseLogName) {
        seen.log = true;
      }
    }
  }
}

std::optional<std::string> FolderWatch::gone() const {
  struct stat info {};
  const auto here = identity_of(m_path);
  // A removed folder still answers fstat through the open descriptor, but with no links left; one
  // renamed away shows only in the path's identity.
  if (::fstat(m_folder.get(), &info) != 0 || info.st_nlink == 0 || !here ||
      here->dev != m_folder_id.dev || here->ino != m_folder_id.ino) {
    return "the device folder " + m_path.string() + " was removed or moved away";
  }
  // False also when the name no longer resolves.
  const auto same = [&](const char* name, const Identity& was) {
    const auto now = identity_of(m_path / name);
    return now && now->dev == was.dev && now->ino == was.ino;
  };
  if (!same(names::kDatabaseName, m_database_id)) {
    return "the notification database " + (m_path / names::kDatabaseName).string() +
           " was removed or replaced";
  }
  if (!same(names::kServiceLockName, m_lock_id)) {
    return "the service's lock " + (m_path / names::kServiceLockName).string() +
           " was removed or replaced";
  }
  return std::nullopt;
}

}  // namespace device::service
