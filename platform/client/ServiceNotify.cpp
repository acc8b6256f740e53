// Notifying the device service: a datagram when it runs, the device tool's `start` when none does.
#include "platform/client/ServiceNotify.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/client/ServiceStart.h"
#include "platform/core/Error.h"
#include "platform/host/UniqueFd.h"
#include "platform/host/UnixAddress.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "winerror.h"

namespace platform::client {
namespace {

// The socket's address; a folder too long for sun_path is reached through a descriptor for it.
bool send_datagram(const std::filesystem::path& folder) {
  host::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!sock) return false;
  host::UniqueFd folder_fd;
  std::optional<sockaddr_un> address =
      host::unix_address((folder / notify::kServiceSocketName).string());
  if (!address) {
    folder_fd.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_fd) return false;
    address = host::unix_address("/proc/self/fd/" + std::to_string(folder_fd.get()) + "/" +
                                 notify::kServiceSocketName);
    if (!address) return false;
  }
  const char byte = 1;
  const ssize_t sent = ::sendto(sock.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
  // A full queue means notifications are already waiting to be read; one more adds nothing.
  return sent == 1 || errno == EAGAIN;
}

}  // namespace

bool notify_service_at(const std::filesystem::path& folder) {
  if (send_datagram(folder)) return true;
  // Holding the lock but not yet reading its socket, a starting service reads the database
  // after binding the socket, so it sees every change made before.
  if (service_running(folder)) return true;
  return start_service_at(folder);
}

bool notify_service() {
  const std::optional<std::filesystem::path> folder = notify::directory();
  if (!folder) return false;
  return notify_service_at(*folder);
}

bool notify_of_change(notify::Database& db) {
  if (notify_service_at(db.folder())) return true;
  const DWORD code = GetLastError();
  const std::string detail = last_error_detail();
  (void)db.log(notify::event_kind::kNotifyFailed,
               notify::JsonLine().host_text("error", describe_last_error()).str());
  // The change itself succeeded; the caller sees why the service was not reached.
  fail(code, detail);
  return false;
}

}  // namespace platform::client
