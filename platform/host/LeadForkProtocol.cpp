// The lead forker's packets: a request's layout, and descriptors passed with SCM_RIGHTS.
#include "platform/host/LeadForkProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::host::lead_fork {
namespace {

// The list must end in a null pointer and must not itself be null; the end isn't counted, so {"a",
// "b", nullptr} gives 2.
std::uint32_t count_of(char* const* list) {
  std::uint32_t n = 0;
  while (list[n] != nullptr) ++n;
  return n;
}

void append(std::string& out, char* const* list) {
  for (; *list != nullptr; ++list) out.append(*list, std::strlen(*list) + 1);
}

}  // namespace

// The header goes out as its raw memory image, so both ends must be built with the same layout.
// The order of the strings (program, arguments, environment, orphan command) is the one decode()
// slices by, and the two must change together.
std::optional<std::string> encode(const LeadChildPlan& plan) {
  Header header;
  header.argc = count_of(plan.argv);
  header.envc = count_of(plan.envp);
  header.orphanc = count_of(plan.orphan_argv);
  const timespec at = core::to_timespec(plan.at);
  header.at_seconds = std::chrono::duration<std::int64_t>{at.tv_sec};
  header.at_nanoseconds = std::chrono::duration<std::int64_t, std::nano>{at.tv_nsec};
  header.generation = plan.ticket.generation;
  header.slot = plan.ticket.slot;
  std::string out(reinterpret_cast<const char*>(&header), sizeof header);
  out.append(plan.program, std::strlen(plan.program) + 1);
  append(out, plan.argv);
  append(out, plan.envp);
  append(out, plan.orphan_argv);
  // The limit covers the header and the ending nulls too, not just the text.
  if (out.size() > kMaxRequest) return std::nullopt;
  return out;
}

std::optional<Request> decode(std::string bytes) {
  Header header;
  if (bytes.size() < sizeof header) return std::nullopt;
  std::memcpy(&header, bytes.data(), sizeof header);
  // An empty environment passes, but the arguments and the orphan command each need at least one
  // string. The nanoseconds must lie in 0 to 999,999,999, as a timespec requires.
  if (header.magic != kMagic || header.argc == 0 || header.orphanc == 0 ||
      header.at_nanoseconds < std::chrono::nanoseconds::zero() ||
      header.at_nanoseconds >= std::chrono::seconds{1})
    return std::nullopt;
  Request r;
  // Moved in before any pointer is taken, since the pointers below aim into this buffer.
  r.bytes = std::move(bytes);
  // Every string in its place, each ended by a null, and nothing after the last.
  std::vector<char*> strings;
  // With "p\0a\0" after the 48-byte header, strings start at 48 and 50 and the loop ends at 52. A
  // tail without its null refuses the whole request.
  for (std::size_t at = sizeof header; at < r.bytes.size();) {
    const std::size_t end = r.bytes.find('\0', at);
    if (end == std::string::npos) return std::nullopt;
    strings.push_back(r.bytes.data() + at);
    at = end + 1;
  }
  // Summed as size_t so that large counts don't wrap at 32 bits. argc 2, envc 0 and orphanc 1 want
  // 4 strings; the exact match keeps the slices below within the vector.
  const std::size_t wanted = 1 + std::size_t{header.argc} + header.envc + header.orphanc;
  if (strings.size() != wanted) return std::nullopt;
  auto from = strings.begin() + 1;
  // Each slice gets back the null pointer that execve() needs at its end and that the packet
  // leaves out.
  const auto take = [&from](std::vector<char*>& into, std::uint32_t n) {
    into.assign(from, from + n);
    into.push_back(nullptr);
    from += n;
  };
  take(r.argv, header.argc);
  take(r.envp, header.envc);
  take(r.orphan, header.orphanc);
  r.plan.program = strings.front();
  r.plan.argv = r.argv.data();
  r.plan.envp = r.envp.data();
  r.plan.orphan_argv = r.orphan.data();
  r.plan.at = core::host_time(timespec{static_cast<time_t>(header.at_seconds.count()),
                                       static_cast<long>(header.at_nanoseconds.count())});
  r.plan.ticket.slot = header.slot;
  r.plan.ticket.generation = header.generation;
  // The result is moved out, which keeps the buffers the plan points into; a copy's plan would
  // still point into the original.
  return r;
}

bool send_packet(int socket, const void* data, std::size_t size, const int* fds, int nfds) {
  iovec part{const_cast<void*>(data), size};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kRequestFds)] = {};
  if (nfds > 0) {
    // The control buffer has room for kRequestFds descriptors and no more.
    if (nfds > kRequestFds) {
      errno = EINVAL;
      return false;
    }
    const std::size_t bytes = sizeof(int) * static_cast<std::size_t>(nfds);
    message.msg_control = control;
    message.msg_controllen = CMSG_SPACE(bytes);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(bytes);
    std::memcpy(CMSG_DATA(header), fds, bytes);
  }
  ssize_t sent = 0;
  while ((sent = ::sendmsg(socket, &message, MSG_NOSIGNAL | MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  if (sent == static_cast<ssize_t>(size)) return true;
  // A short send sets no errno of its own, so one is given here.
  if (sent >= 0) errno = EMSGSIZE;
  return false;
}

ssize_t receive_packet(int socket, void* data, std::size_t capacity, std::vector<int>& fds,
                       int max_fds, int flags) {
  fds.clear();
  iovec part{data, capacity};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kRequestFds)] = {};
  message.msg_control = control;
  // Room for kRequestFds whatever max_fds is, so surplus descriptors arrive and can be counted and
  // closed below.
  message.msg_controllen = sizeof control;
  ssize_t got = 0;
  while ((got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC | flags)) < 0 && errno == EINTR) {
  }
  if (got < 0) return -1;
  for (cmsghdr* h = CMSG_FIRSTHDR(&message); h != nullptr; h = CMSG_NXTHDR(&message, h)) {
    if (h->cmsg_level != SOL_SOCKET || h->cmsg_type != SCM_RIGHTS) continue;
    // The length includes the control header, so that is taken off before dividing.
    const std::size_t n = (h->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < n; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(h) + i * sizeof(int), sizeof fd);
      fds.push_back(fd);
    }
  }
  // Descriptors that did arrive with a cut packet are already open in this process and would leak
  // unless closed here.
  const bool cut = (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0;
  if (cut || static_cast<int>(fds.size()) > max_fds) {
    for (int fd : fds) ::close(fd);
    fds.clear();
    errno = EMSGSIZE;
    return -1;
  }
  // From here the caller owns the descriptors in fds and must close them.
  return got;
}

}  // namespace platform::host::lead_fork
