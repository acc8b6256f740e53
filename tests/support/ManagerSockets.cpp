// The notify socket and the journal socket of tests: bound, read on their threads, removed.
#include "tests/support/ManagerSockets.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <map>

#include "tests/support/Wait.h"

namespace morrowset::test {
namespace {

// Binds Unix sockets for tests and reads each on a background thread until a byte in a pipe tells
// it to stop. Both classes take the same path: the constructor binds, makes the stop pipe and
// starts the thread last, since the thread uses both. The thread appends what it reads under
// m_mutex, and the test takes copies or waits on them through wait_until. The destructor writes to
// the pipe, joins the thread, and only then closes the descriptors and removes the folder.
std::filesystem::path temp_folder(const char* what) {
  std::string name = (std::filesystem::temp_directory_path() / what).string() + "-XXXXXX";
  return ::mkdtemp(name.data()) != nullptr ? std::filesystem::path(name) : std::filesystem::path();
}

// Gives a bound socket or -1. A leading '@' stands for the zero byte that marks an abstract name.
// The length matters there, as every byte counts as part of the name: "@ab" is passed with 3 name
// bytes, while the path "/tmp/n" is passed with 6 and its terminator. The name must not be empty
// and has to fit in sun_path.
int bound(int type, const std::string& name) {
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, name.data(), name.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  if (name[0] == '@') {
    address.sun_path[0] = '\0';
  } else {
    ++length;
  }
  if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

NotifySocket::NotifySocket(bool abstract) : m_folder(temp_folder("morrowset-notify")) {
  // An abstract name has no file, so the process id and the folder's random ending keep it apart
  // from those of other tests.
  m_address = abstract ? "@morrowset-notify-" + std::to_string(::getpid()) + "-" +
                             m_folder.filename().string()
                       : (m_folder / "notify").string();
  m_fd = bound(SOCK_DGRAM, m_address);
  (void)::pipe2(m_stop, O_CLOEXEC);
  m_reader = std::thread([this] { read_all(); });
}

NotifySocket::~NotifySocket() {
  (void)!::write(m_stop[1], "x", 1);
  // Joined before anything is closed, so the thread never polls a closed descriptor, and m_kept
  // can be walked without a lock.
  m_reader.join();
  for (int fd : {m_fd, m_stop[0], m_stop[1]})
    if (fd >= 0) ::close(fd);
  for (int fd : m_kept) ::close(fd);
  std::error_code ec;
  std::filesystem::remove_all(m_folder, ec);
}

void NotifySocket::read_all() {
  for (;;) {
    pollfd waiting[2] = {{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    if (::poll(waiting, 2, -1) < 0) continue;
    // The stop pipe is looked at first, so a datagram still waiting at that moment is left unread.
    if (waiting[1].revents != 0) return;
    char text[4096];
    // Room for four descriptors in one message, aligned because the kernel writes cmsghdr
    // structures into it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec part{text, sizeof text};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    // The flag sets close-on-exec on received descriptors, so programs a test starts meanwhile do
    // not inherit them and hold them open.
    const ssize_t n = ::recvmsg(m_fd, &message, MSG_CMSG_CLOEXEC);
    if (n < 0) continue;
    {
      // Stored before the descriptors are closed below: a sender that sees its barrier close can
      // count on the datagram being visible to the test.
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_datagrams.emplace_back(text, static_cast<std::size_t>(n));
    }
    for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
      if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
      // The header's share is taken off first: two 4-byte descriptors leave 8 bytes, which makes a
      // count of 2.
      const std::size_t count = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof fd);
        if (m_keep) {
          m_kept.push_back(fd);
        } else {
          ::close(fd);
        }
      }
    }
  }
}

std::vector<std::string> NotifySocket::datagrams() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_datagrams;
}

bool NotifySocket::wait_for(const std::string& text, std::chrono::milliseconds limit) const {
  return wait_until(
      [&] {
        for (const std::string& d : datagrams())
          if (d.find(text) != std::string::npos) return true;
        return false;
      },
      limit);
}

JournalSocket::JournalSocket()
    : m_folder(temp_folder("morrowset-journal")), m_path(m_folder / "stdout") {
  m_fd = bound(SOCK_STREAM, m_path.string());
  if (m_fd >= 0) (void)::listen(m_fd, 64);
  (void)::pipe2(m_stop, O_CLOEXEC);
  m_server = std::thread([this] { serve(); });
}

JournalSocket::~JournalSocket() {
  (void)!::write(m_stop[1], "x", 1);
  m_server.join();
  for (int fd : {m_fd, m_stop[0], m_stop[1]})
    if (fd >= 0) ::close(fd);
  std::error_code ec;
  std::filesystem::remove_all(m_folder, ec);
}

// The poll list is built afresh each round: entry 0 is the listener, entry 1 the stop pipe, and
// the connections follow from 2. One accepted in this round is read from the next.
void JournalSocket::serve() {
  std::map<int, std::size_t> open;  // connection -> its index in m_streams
  for (;;) {
    std::vector<pollfd> waiting{{m_fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    for (const auto& [fd, index] : open) waiting.push_back({fd, POLLIN, 0});
    if (::poll(waiting.data(), waiting.size(), -1) < 0) continue;
    if (waiting[1].revents != 0) break;
    if (waiting[0].revents != 0) {
      const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The size before the append is the new stream's index. Streams are never removed, so an
        // index stays valid after its connection closes.
        open[fd] = m_streams.size();
        m_streams.emplace_back();
      }
    }
    for (std::size_t i = 2; i < waiting.size(); ++i) {
      if (waiting[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(waiting[i].fd, buffer, sizeof buffer);
      const std::lock_guard<std::mutex> lock(m_mutex);
      if (n > 0) {
        m_streams[open[waiting[i].fd]].append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(waiting[i].fd);
        // Forgotten at once, because the kernel may give the next connection the same number,
        // which must then map to a new stream.
        open.erase(waiting[i].fd);
        ++m_closed;
      }
    }
  }
  // Connections still open at the stop are closed here without counting in m_closed.
  for (const auto& [fd, index] : open) ::close(fd);
}

std::vector<std::string> JournalSocket::streams() const {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_streams;
}

bool JournalSocket::wait_for_closed(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_until(
      [&] {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_closed >= count;
      },
      limit);
}

}  // namespace morrowset::test
