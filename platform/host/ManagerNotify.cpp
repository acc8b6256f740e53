// The notify datagram: its address, plain or abstract, and the barrier of a passed pipe.
#include "platform/host/ManagerNotify.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "platform/host/ErrnoCode.h"
#include "platform/host/UniqueFd.h"
#include "platform/host/UnixAddress.h"

namespace platform::host {
namespace {

// The address of `name`, and its length; null when the name cannot be an address.
std::optional<std::pair<sockaddr_un, socklen_t>> address_of(const std::string& name) {
  // A path starts with '/', an abstract name with '@'; one character alone names nothing.
  if (name.size() < 2 || (name[0] != '/' && name[0] != '@')) return std::nullopt;
  std::optional<sockaddr_un> address = unix_address(name);
  if (!address) return std::nullopt;
  // The kernel knows an abstract name by a leading null byte, which '@' stands for in text.
  if (name[0] == '@') address->sun_path[0] = '\0';
  // A path counts its closing null, but in an abstract name every byte counted is part of the
  // name. So "/run/n" adds 7 to the offset and "@run/n" adds 6.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size() +
                                             (name[0] == '/' ? 1 : 0));
  return std::pair{*address, length};
}

// One datagram, with `fd` passed along when it is not -1.
bool send_datagram(const std::string& socket, std::string_view text, int fd) {
  const auto address = address_of(socket);
  if (!address) {
    fail_from_errno(EAFNOSUPPORT, "cannot use the service manager's socket \"" + socket + "\"");
    return false;
  }
  const UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!sock) {
    fail_from_errno(errno, "cannot make a socket to tell the service manager");
    return false;
  }
  iovec part{const_cast<char*>(text.data()), text.size()};
  msghdr message{};
  message.msg_name = const_cast<sockaddr_un*>(&address->first);
  message.msg_namelen = address->second;
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  // Aligned for cmsghdr because the header is written in place in this buffer.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  }
  ssize_t sent = 0;
  while ((sent = ::sendmsg(sock.get(), &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
  }
  // errno says something only when sendmsg() failed; a short count gets EMSGSIZE instead.
  if (sent != static_cast<ssize_t>(text.size())) {
    fail_from_errno(sent < 0 ? errno : EMSGSIZE, "cannot tell the service manager at " + socket);
    return false;
  }
  return true;
}

}  // namespace

// Takes the variable out of the environment, so programs started later do not inherit it and a
// second call finds no socket.
ManagerNotify ManagerNotify::from_environment() {
  const char* value = std::getenv("NOTIFY_SOCKET");
  std::optional<std::string> socket;
  // Copied before unsetenv(), after which `value` may no longer be valid. An empty variable counts
  // as none.
  if (value != nullptr && *value != '\0') socket = value;
  ::unsetenv("NOTIFY_SOCKET");
  return ManagerNotify(std::move(socket));
}

// With no socket there is nobody to tell, and that counts as success.
bool ManagerNotify::send(std::string_view state) const {
  return !m_socket || send_datagram(*m_socket, state, -1);
}

// Waits for end of file on a pipe whose write end is passed to the manager; no byte is expected
// through it.
bool ManagerNotify::barrier(std::chrono::milliseconds timeout) const {
  if (!m_socket) return true;
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    fail_from_errno(errno, "cannot make the service manager's barrier");
    return false;
  }
  const UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  // The manager closes its copy of the write end once it has read this datagram, and so every
  // one before it.
  if (!send_datagram(*m_socket, "BARRIER=1", write_end.get())) return false;
  // This process's own copy would keep the pipe open, and the poll below would run to its timeout
  // even after the manager closed its copy.
  write_end.reset();
  // The hang-up is reported as POLLHUP, which poll() returns whether asked for or not.
  pollfd waiting{read_end.get(), POLLIN, 0};
  int polled = 0;
  while ((polled = ::poll(&waiting, 1, static_cast<int>(timeout.count()))) < 0 && errno == EINTR) {
  }
  // A timeout returns 0 and sets no errno, so ETIMEDOUT is supplied here.
  if (polled <= 0) {
    fail_from_errno(polled == 0 ? ETIMEDOUT : errno, "the service manager did not read its news");
    return false;
  }
  return true;
}

}  // namespace platform::host
