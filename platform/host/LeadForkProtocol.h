// What the service and its lead forker (LeadForker.h) say over their socket pair (SOCK_SEQPACKET,
// one request or answer a packet). The first packet hands over the lead words: kWordsMark with
// their descriptor. Then each request is a Header, the program, its arguments, its environment
// and the orphan command as strings that each end in a null, with four descriptors (the release
// socket, the status pipe, stdout, stderr); each is answered with an Answer.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/host/LeadChild.h"

namespace platform::host::lead_fork {

inline constexpr char kWordsMark = 'W';
inline constexpr std::uint32_t kMagic = 0x4c46'4b31;  // "LFK1"
// Larger requests are never sent: the service forks such a child itself.
inline constexpr std::size_t kMaxRequest = 64 * 1024;
inline constexpr int kRequestFds = 4;

struct Header {
  std::uint32_t magic = kMagic;
  std::uint32_t argc = 0;
  std::uint32_t envc = 0;
  std::uint32_t orphanc = 0;
  // The plan's instant (CLOCK_REALTIME) as the kernel has it: seconds, then nanoseconds.
  std::chrono::duration<std::int64_t> at_seconds{};
  std::chrono::duration<std::int64_t, std::nano> at_nanoseconds{};
  std::uint64_t generation = 0;
  std::uint32_t slot = 0;
  std::uint32_t unused = 0;
};
// The bytes on the socket: copied whole, in this layout.
static_assert(sizeof(Header) == 48 && std::is_trivially_copyable_v<Header>);

struct Answer {
  std::int32_t pid = -1;   // the child's, or -1
  std::int32_t error = 0;  // errno of a clone that failed, or of a request not understood
};

// The request of `plan` (its strings; the descriptors go beside it); null when it would be
// larger than kMaxRequest.
std::optional<std::string> encode(const LeadChildPlan& plan);

// A request read back: its plan points into `bytes` and the vectors here, with no descriptors
// and no words set yet.
struct Request {
  std::string bytes;
  std::vector<char*> argv, envp, orphan;
  LeadChildPlan plan;
};
// Null when `bytes` is not a whole request.
std::optional<Request> decode(std::string bytes);

// Sends one packet with `fds` attached; false with errno set. Never raises SIGPIPE, never blocks.
bool send_packet(int socket, const void* data, std::size_t size, const int* fds, int nfds);
// Receives one packet, up to `capacity` bytes, with up to `max_fds` descriptors (close-on-exec)
// into `fds`: its size (0 when the peer has gone), or -1 with errno set. A packet cut short by
// the capacity, or carrying more descriptors, is EMSGSIZE (the descriptors it brought closed).
ssize_t receive_packet(int socket, void* data, std::size_t capacity, std::vector<int>& fds,
                       int max_fds, int flags);

}  // namespace platform::host::lead_fork
