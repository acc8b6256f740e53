// Connecting a journal stream and telling journald what its lines are.
#include "platform/host/JournalStream.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/ErrnoCode.h"
#include "platform/host/UnixAddress.h"

namespace platform::host {

bool stderr_is_journal() {
  const char* value = std::getenv("JOURNAL_STREAM");
  if (value == nullptr) return false;
  std::uintmax_t device = 0, inode = 0;
  if (std::sscanf(value, "%" SCNuMAX ":%" SCNuMAX, &device, &inode) != 2) return false;
  struct stat info {};
  return ::fstat(STDERR_FILENO, &info) == 0 && static_cast<std::uintmax_t>(info.st_dev) == device &&
         static_cast<std::uintmax_t>(info.st_ino) == inode;
}

UniqueFd open_journal_stream(std::string_view identifier, int priority,
                             const std::filesystem::path& socket) {
  const std::string path = socket.string();
  const std::optional<sockaddr_un> address = unix_address(path);
  if (!address) {
    fail_from_errno(ENAMETOOLONG, "cannot reach the journal at " + path);
    return {};
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd ||
      ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    fail_from_errno(errno, "cannot reach the journal at " + path);
    return {};
  }
  // The stream only goes one way; journald sends nothing back.
  (void)::shutdown(fd.get(), SHUT_RD);
  // A newline in the identifier would end its header line early.
  std::string header;
  for (const char c : identifier) header += c == '\n' ? '_' : c;
  // Identifier, no unit (journald takes it from the connecting process), priority, no "<N>"
  // level prefixes read from the text, and none of syslog, kmsg or the console.
  header += "\n\n" + std::to_string(priority) + "\n0\n0\n0\n0\n";
  std::size_t written = 0;
  while (written < header.size()) {
    const ssize_t n = ::send(fd.get(), header.data() + written, header.size() - written,
                             MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail_from_errno(n < 0 ? errno : EPIPE, "cannot write to the journal at " + path);
      return {};
    }
    written += static_cast<std::size_t>(n);
  }
  return fd;
}

}  // namespace platform::host
