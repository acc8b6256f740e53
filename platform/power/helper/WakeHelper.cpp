// morrowset-wake: holds a CLOCK_REALTIME_ALARM timer for the process that started it, which may
// not hold one itself. It is installed with cap_wake_alarm and so trusts nothing: it talks only
// over descriptor 3, which must be a socket pair's end whose other end its parent made; it takes
// only well-formed "arm <ms>" and "cancel" requests (platform/power/WakeProtocol.h); it reads no
// environment, no file and no argument. It exits when its parent's end closes, or on anything
// it was not built to hear.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/power/AlarmTimer.h"
#include "platform/power/WakeProtocol.h"

namespace {

namespace protocol = platform::power::wake_protocol;
using Reply = protocol::Reply;

constexpr int kParent = 3;

// Exit statuses: the parent's end closed; descriptor 3 is not its parent's socket; a message
// it does not take; a failure to talk or to wait.
constexpr int kDone = 0;
constexpr int kNotOurParent = 2;
constexpr int kBadMessage = 3;
constexpr int kBroken = 4;

bool from_parent(int fd) {
  struct stat info {};
  int type = 0;
  int domain = 0;
  ucred peer{};
  socklen_t length = sizeof type;
  if (::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) return false;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_SEQPACKET)
    return false;
  length = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 || domain != AF_UNIX)
    return false;
  length = sizeof peer;
  // A socket pair's peer credentials are its maker's: only the parent's own pair is taken.
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.pid == ::getppid();
}

bool say(const Reply& reply) {
  const std::string text = protocol::format(reply);
  return ::send(kParent, text.data(), text.size(), MSG_NOSIGNAL) ==
         static_cast<ssize_t>(text.size());
}

}  // namespace

int main() {
  if (!from_parent(kParent)) return kNotOurParent;
  // Nothing but the parent's socket is held on to.
  ::close_range(kParent + 1, ~0U, 0);
  int refused = 0;
  std::optional<platform::power::AlarmTimer> timer = platform::power::AlarmTimer::create(&refused);
  if (!timer) {
    (void)say(Reply{Reply::Kind::Unavailable, {}, refused});
    return kDone;
  }
  if (!say(Reply{Reply::Kind::Ready})) return kBroken;
  for (;;) {
    pollfd fds[2] = {{kParent, POLLIN, 0}, {timer->fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return kBroken;
    }
    if (fds[1].revents & POLLIN) {
      platform::core::HostTime at;
      if (timer->read(at) == platform::power::AlarmTimer::Seen::Expired &&
          !say(Reply{Reply::Kind::Fired, at}))
        return kBroken;
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char buffer[protocol::kMaxMessage + 1];
      const ssize_t n = ::recv(kParent, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n == 0) return kDone;
      if (n < 0) return kBroken;
      const auto request =
          protocol::parse_request(std::string_view(buffer, static_cast<std::size_t>(n)));
      if (!request) return kBadMessage;
      const bool arm = request->kind == protocol::Request::Kind::Arm;
      const bool done = arm ? timer->arm(request->at) : timer->cancel();
      const Reply answer = !done ? Reply{Reply::Kind::Failed, {}, timer->failed_errno()}
                           : arm ? Reply{Reply::Kind::Armed, request->at}
                                 : Reply{Reply::Kind::Cancelled};
      if (!say(answer)) return kBroken;
    }
  }
}
