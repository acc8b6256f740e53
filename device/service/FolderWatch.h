// The service's watch on its own device folder (inotify, in the service's one epoll): the folder,
// its database or its lock removed, moved or replaced; its socket removed; and the database's
// write-ahead log written, by which the service learns of a commit whose datagram was lost.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/host/UniqueFd.h"
#include "platform/notify/DeviceDirectory.h"

namespace device::service {

// The database's write-ahead log in the folder, whose writes the watch reports.
inline const std::string kDatabaseLogName = std::string(platform::notify::kDatabaseName) + "-wal";

class FolderWatch {
 public:
  // Opens the folder and watches it; the folder, database and lock found now are the ones the
  // service serves. False after a reported line.
  bool open(const std::filesystem::path& folder);

  // The inotify descriptor, readable when something happened in the folder.
  int fd() const { return m_inotify.get(); }
  // The folder itself, for binding and removing names in it whatever its path.
  int folder_fd() const { return m_folder.get(); }

  struct Seen {
    bool files = false;   // the folder, the database or the lock may be gone or replaced
    bool socket = false;  // the socket's name was removed or moved away
    bool log = false;     // the write-ahead log was written
  };
  // Reads every waiting event.
  Seen read();

  // Why the service can no longer serve this folder (its folder, database or lock is not the one
  // found at open), or null while it can.
  std::optional<std::string> gone() const;

 private:
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
  };
  static std::optional<Identity> identity_of(const std::filesystem::path& path);

  std::filesystem::path m_path;
  platform::host::UniqueFd m_folder;
  platform::host::UniqueFd m_inotify;
  Identity m_folder_id, m_database_id, m_lock_id;
};

}  // namespace device::service
