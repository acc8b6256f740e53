// The service's descriptors: socket, signalfd, timerfd, inotify and the epoll over them.
#include "device/service/EventSources.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <string>

#include "device/Report.h"
#include "platform/core/Clocks.h"
#include "platform/host/UnixAddress.h"
#include "platform/notify/DeviceDirectory.h"

namespace device::service {

// Gathers the service's wake-up sources behind one epoll and turns what arrives into the flags of
// Events. open() sets them up in order: folder, socket, signals, timers, epoll, then the zone
// watch. After that, wait() reads its own sources, while descriptors from add_watch are only
// reported as ready. The inode noted at binding lets rebinding and this destructor tell the
// service's own socket file from another under the same name.
EventSources::~EventSources() {
  // Only the file this service bound: after a move or a removal the name may be another's.
  if (socket_in_place()) ::unlinkat(m_folder.folder_fd(), platform::notify::kServiceSocketName, 0);
  // Only after a successful block does m_old_mask hold the caller's mask; restoring it earlier
  // would install an empty one.
  if (m_masked) ::sigprocmask(SIG_SETMASK, &m_old_mask, nullptr);
}

// Binds a fresh socket at `name` in the folder; through the folder's descriptor, so a folder of
// any path length has a socket (the clients reach it the same way).
std::optional<platform::host::UniqueFd> EventSources::socket_at(const std::string& name) {
  // The path stays short whatever the folder's own length, for example /proc/self/fd/5/ and the
  // name.
  const std::string path = "/proc/self/fd/" + std::to_string(m_folder.folder_fd()) + "/" + name;
  const std::optional<sockaddr_un> address = platform::host::unix_address(path);
  if (!address) {
    report("cannot bind " + (m_folder_path / name).string() + ": the name " + path +
           " does not fit a socket address");
    return std::nullopt;
  }
  platform::host::UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!sock ||
      ::bind(sock.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
    report_errno("cannot bind " + (m_folder_path / name).string());
    return std::nullopt;
  }
  return sock;
}

bool EventSources::bind_socket() {
  const char* name = platform::notify::kServiceSocketName;
  // Only the lock holder gets here, so whatever socket file exists is a dead service's.
  ::unlinkat(m_folder.folder_fd(), name, 0);
  std::optional<platform::host::UniqueFd> sock = socket_at(name);
  if (!sock) return false;
  m_socket = std::move(*sock);
  return note_socket_inode();
}

bool EventSources::note_socket_inode() {
  struct stat info {};
  // The name is examined, not the descriptor: fstat on a socket gives the socket's own inode, not
  // that of the file bound in the folder.
  if (::fstatat(m_folder.folder_fd(), platform::notify::kServiceSocketName, &info,
                AT_SYMLINK_NOFOLLOW) != 0) {
    report_errno("cannot find the socket just bound in " + m_folder_path.string());
    return false;
  }
  m_socket_inode = info.st_ino;
  return true;
}

// Compares inodes, so a file put under the same name by another process does not count as this
// service's.
bool EventSources::socket_in_place() const {
  struct stat info {};
  return m_socket &&
         ::fstatat(m_folder.folder_fd(), platform::notify::kServiceSocketName, &info,
                   AT_SYMLINK_NOFOLLOW) == 0 &&
         info.st_ino == m_socket_inode;
}

bool EventSources::rebind_socket() {
  const char* name = platform::notify::kServiceSocketName;
  // Made under a name of its own and renamed into place, so the name is never missing while
  // the old socket still takes datagrams; what reached the old one is the caller's to re-read.
  const std::string fresh = std::string(name) + ".new";
  ::unlinkat(m_folder.folder_fd(), fresh.c_str(), 0);
  std::optional<platform::host::UniqueFd> sock = socket_at(fresh);
  if (!sock) return false;
  // The rename replaces whatever holds the name in one step and keeps the inode of the new socket
  // file.
  if (::renameat(m_folder.folder_fd(), fresh.c_str(), m_folder.folder_fd(), name) != 0) {
    report_errno("cannot put the socket in place in " + m_folder_path.string());
    ::unlinkat(m_folder.folder_fd(), fresh.c_str(), 0);
    return false;
  }
  // The old socket leaves the epoll before the assignment below replaces it, while its descriptor
  // number still refers to it.
  if (m_socket) (void)::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, m_socket.get(), nullptr);
  m_socket = std::move(*sock);
  // The inode must be noted again, or socket_in_place() would go on comparing with the old file.
  if (!note_socket_inode() || !watch(m_socket.get())) return false;
  report("the socket " + (m_folder_path / name).string() + " was removed; it is bound again");
  return true;
}

bool EventSources::make_timer() {
  // The realtime clock is used because the timer is armed at absolute host times and has to follow
  // the clock when it is set.
  m_timer.reset(::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!m_timer) {
    report_errno("cannot create a timer");
    return false;
  }
  return true;
}

bool EventSources::watch(int fd) {
  epoll_event event{};
  // Level-triggered: a descriptor that wait() leaves unread makes the next epoll_wait return at
  // once.
  event.events = EPOLLIN;
  event.data.fd = fd;
  if (::epoll_ctl(m_epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) {
    report_errno("cannot watch a descriptor");
    return false;
  }
  return true;
}

bool EventSources::add_watch(int fd, short events) {
  epoll_event event{};
  if (events & POLLIN) event.events |= EPOLLIN;
  if (events & POLLOUT) event.events |= EPOLLOUT;
  event.data.fd = fd;
  // epoll refuses to add a descriptor twice, so a known one is modified instead. m_extra records
  // it only after success and so matches what the epoll holds.
  const bool known = m_extra.count(fd) != 0;
  if (::epoll_ctl(m_epoll.get(), known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &event) != 0) {
    report_errno("cannot watch a descriptor");
    return false;
  }
  m_extra.insert(fd);
  return true;
}

void EventSources::remove_watch(int fd) {
  // Only descriptors from add_watch can be removed; the service's own are not in m_extra.
  if (m_extra.erase(fd) == 0) return;
  (void)::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
}

bool EventSources::open(const std::filesystem::path& folder,
                        const std::filesystem::path& zone_file) {
  m_folder_path = folder;
  if (!m_folder.open(folder) || !bind_socket()) return false;
  sigset_t signals;
  sigemptyset(&signals);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD}) sigaddset(&signals, s);
  // Blocking comes before the signalfd is made: an unblocked signal would take its normal action,
  // which for SIGTERM ends the process, instead of being queued for reading.
  if (::sigprocmask(SIG_BLOCK, &signals, &m_old_mask) != 0) {
    report_errno("cannot block signals");
    return false;
  }
  // Set at once, so that the destructor gives the mask back even if a later step of open() fails.
  m_masked = true;
  m_signals.reset(::signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC));
  if (!m_signals) {
    report_errno("cannot receive signals");
    return false;
  }
  if (!make_timer()) return false;
  // Upkeep runs on the monotonic clock, so setting the host clock neither hastens nor delays it.
  m_upkeep.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  if (!m_upkeep) {
    report_errno("cannot create a timer");
    return false;
  }
  m_epoll.reset(::epoll_create1(EPOLL_CLOEXEC));
  if (!m_epoll) {
    report_errno("cannot create an epoll instance");
    return false;
  }
  if (!watch(m_socket.get()) || !watch(m_signals.get()) || !watch(m_timer.get()) ||
      !watch(m_folder.fd()) || !watch(m_upkeep.get()))
    return false;

  // A time-zone change replaces /etc/localtime, usually by renaming a new link over it.
  m_zone_name = zone_file.filename().string();
  // The parent folder is watched, since a watch on the file itself would stay with the old inode
  // after a replacement. For /etc/localtime that is /etc, with events filtered by the name
  // localtime.
  const std::string watched = zone_file.parent_path().string();
  m_inotify.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (m_inotify && ::inotify_add_watch(m_inotify.get(), watched.c_str(),
                                       IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE | IN_DELETE) >= 0) {
    if (!watch(m_inotify.get())) return false;
  } else {
    report_errno("time-zone changes go unnoticed: cannot watch " + watched);
    // The empty descriptor makes wait() skip the zone branch; the service runs on without it.
    m_inotify.reset();
  }
  return true;
}

void EventSources::arm(platform::core::HostTime at) {
  itimerspec setting{};
  setting.it_value = platform::core::to_timespec(at);
  // An absolute time already past fires at once. CANCEL_ON_SET makes the timer readable when the
  // host clock jumps, so a plan made with the old clock is not waited out.
  if (::timerfd_settime(m_timer.get(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &setting,
                        nullptr) != 0)
    report_errno("cannot arm the timer");
}

void EventSources::arm_upkeep(std::chrono::milliseconds after) {
  itimerspec setting{};
  setting.it_value = platform::core::to_timespec(after);
  // Relative to now, and without an interval, so it goes off once. A zero it_value turns a timerfd
  // off instead of firing it.
  if (::timerfd_settime(m_upkeep.get(), 0, &setting, nullptr) != 0)
    report_errno("cannot arm the upkeep timer");
}

void EventSources::disarm() {
  // An all-zero setting turns the timer off.
  itimerspec setting{};
  (void)::timerfd_settime(m_timer.get(), 0, &setting, nullptr);
}

bool EventSources::time_zone_changed() {
  // Aligned because the events are read in place through a cast pointer.
  alignas(inotify_event) char buffer[4096];
  bool changed = false;
  for (;;) {
    // Reads until nothing is left, even after a match, so that no old event wakes the next wait.
    const ssize_t n = ::read(m_inotify.get(), buffer, sizeof buffer);
    if (n <= 0) return changed;
    for (ssize_t at = 0; at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      // Events about the watched folder itself carry no name and have len 0.
      if (event->len > 0 && event->name == m_zone_name) changed = true;
      // Records vary in size: the name, with its padding, follows the fixed header, and len counts
      // both.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

std::optional<EventSources::Events> EventSources::wait(
    std::optional<std::chrono::milliseconds> limit) {
  // A negative limit becomes 0, as epoll would take -1 for no limit; 3000000000 ms becomes
  // INT_MAX, 2147483647.
  const int timeout_ms =
      limit ? static_cast<int>(std::clamp<std::int64_t>(limit->count(), 0, INT_MAX)) : -1;
  // With more than eight descriptors ready, the rest are still ready at the next call.
  epoll_event events[8];
  int count = 0;
  do {
    count = ::epoll_wait(m_epoll.get(), events, 8, timeout_ms);
  } while (count < 0 && errno == EINTR);
  if (count < 0) {
    report_errno("cannot wait");
    return std::nullopt;
  }
  Events got;
  for (int i = 0; i < count; ++i) {
    const int fd = events[i].data.fd;
    // These are not read here: the caller must handle them, or they are reported again at once.
    if (m_extra.count(fd) != 0) {
      got.ready.push_back(fd);
    } else if (fd == m_timer.get()) {
      std::uint64_t expirations = 0;
      // ECANCELED: the host clock was set, so every planned instant may have moved.
      (void)!::read(fd, &expirations, sizeof expirations);
      got.replan = true;
    } else if (fd == m_upkeep.get()) {
      std::uint64_t expirations = 0;
      (void)!::read(fd, &expirations, sizeof expirations);
      got.upkeep = true;
    } else if (fd == m_socket.get()) {
      char buffer[256];
      // The content does not matter, so a burst of datagrams becomes one replan. An empty datagram
      // returns 0 and must not end the loop, hence >= 0.
      while (::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT) >= 0) {
      }
      got.replan = true;
    } else if (fd == m_folder.fd()) {
      const FolderWatch::Seen seen = m_folder.read();
      // The flags are merged, so one already set is not cleared.
      got.files = got.files || seen.files;
      got.socket = got.socket || seen.socket;
      got.log = got.log || seen.log;
    } else if (m_inotify && fd == m_inotify.get()) {
      if (time_zone_changed()) got.time_zone = true;
    } else if (fd == m_signals.get()) {
      signalfd_siginfo info{};
      // Pending signals of one kind merge, so a single SIGCHLD can stand for several ended
      // children.
      while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) got.stop = true;
        if (info.ssi_signo == SIGHUP) got.replan = true;
        if (info.ssi_signo == SIGCHLD) got.children = true;
      }
    }
  }
  // After a timeout no flag is set and ready is empty, which differs from the null of a failed
  // wait.
  return got;
}

}  // namespace device::service
