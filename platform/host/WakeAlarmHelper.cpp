// The wake alarm as a long-lived process holds it: its own timer when it may, else the helper's
// over a socket pair.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

#include "platform/core/Error.h"
#include "platform/host/ErrnoCode.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/host/WakeAlarm.h"
#include "platform/host/WakeProtocol.h"
#include "winerror.h"

namespace platform::host {
namespace {

namespace protocol = wake_protocol;

// The helper answers at once; this only bounds a helper that is stuck or killed mid-answer.
constexpr int kAnswerWithinMs = 2000;
// How long an ended helper may take to go before it is killed.
constexpr int kExitWithinMs = 1000;

std::string errno_text(int error) { return std::generic_category().message(error); }

// The reply `text` holds, into `reply`; false for no text or not a reply.
bool read_reply(const std::optional<std::string>& text, protocol::Reply& reply) {
  if (!text) return false;
  const std::optional<protocol::Reply> parsed = protocol::parse_reply(*text);
  if (!parsed) return false;
  reply = *parsed;
  return true;
}

}  // namespace

// Tries this process's own timer, then the helper. An early return destroys `alarm`, whose
// destructor releases whatever it holds by then: before the spawn, the socket at most.
std::unique_ptr<WakeAlarm> WakeAlarm::open(const std::filesystem::path& helper) {
  std::unique_ptr<WakeAlarm> alarm(new WakeAlarm());
  alarm->m_timer = AlarmTimer::create();
  if (alarm->m_timer) return alarm;
  // Only a refusal of permission leads on to the helper; after any other failure create()'s error
  // stays set for the caller.
  if (GetLastError() != ERROR_ACCESS_DENIED) return nullptr;
  // Copied now, because a later failure sets a new last error, and the final message quotes both
  // refusals.
  const std::string own_refusal = last_error_detail();

  int pair[2] = {-1, -1};
  // SOCK_SEQPACKET keeps message boundaries, so one recv gives one message, and it reports the
  // peer's close as end of file.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    const int error = errno;
    fail_from_errno(error, "cannot make a socket pair for the wake helper");
    return nullptr;
  }
  alarm->m_socket.reset(pair[0]);
  // This process's copy of the helper's end closes when open() returns; kept open, it would stop
  // the socket from reporting that the helper has exited.
  const UniqueFd theirs(pair[1]);
  SpawnRequest request;
  request.program = helper.string();
  request.argv = {helper.string()};
  request.pass_fd = theirs.get();
  const std::optional<Child> child = spawn_program(request);
  if (!child) {
    fail(GetLastError(),
         own_refusal + ", and the wake helper cannot be started: " + last_error_detail());
    return nullptr;
  }
  alarm->m_helper_pid = child->pid;
  alarm->m_pidfd.reset(child->pidfd);
  const std::optional<std::string> hello = alarm->receive(kAnswerWithinMs);
  protocol::Reply reply;
  const bool understood = read_reply(hello, reply);
  if (understood && reply.kind == protocol::Reply::Kind::ready) return alarm;
  std::string why = "it did not answer";
  if (understood && reply.kind == protocol::Reply::Kind::unavailable) {
    why = "it cannot either: " + errno_text(static_cast<int>(reply.value)) +
          (reply.value == EPERM ? " (it has no cap_wake_alarm, or runs under no_new_privs)" : "");
  } else if (hello) {
    why = "it answered \"" + *hello + "\"";
  }
  alarm->end_helper();
  fail(ERROR_ACCESS_DENIED, own_refusal + ", and the wake helper " + helper.string() +
                                " cannot hold one for it: " + why);
  return nullptr;
}

WakeAlarm::~WakeAlarm() { end_helper(); }

// Closes the socket first, as that is what tells the helper to finish, then waits on the pidfd,
// kills on a timeout, and reaps. Clearing m_pidfd at the end makes a second call, such as the
// destructor's after a loss, return early.
void WakeAlarm::end_helper() {
  m_socket.reset();
  if (!m_pidfd) return;
  pollfd gone{m_pidfd.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&gone, 1, kExitWithinMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) (void)::syscall(SYS_pidfd_send_signal, m_pidfd.get(), SIGKILL, nullptr, 0);
  // By its pidfd: a helper already reaped by a wait for any child fails here (ECHILD), and no
  // other process that has its pid can be waited for instead.
  siginfo_t info{};
  while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(m_pidfd.get()), &info,
                  WEXITED) < 0 &&
         errno == EINTR) {
  }
  m_pidfd.reset();
}

// Once the helper has been ended this is -1, which poll() skips, so a caller has to check lost()
// rather than wait for input.
int WakeAlarm::fd() const { return m_timer ? m_timer->fd() : m_socket.get(); }

// One message from the helper, or null for a timeout, a failed poll or receive, or a closed
// socket; the callers do not tell these apart.
std::optional<std::string> WakeAlarm::receive(int timeout_ms) {
  pollfd input{m_socket.get(), POLLIN, 0};
  // A fixed deadline, so that signals do not stretch the wait: interrupted after 500 ms of 2000,
  // the next poll gets about 1500.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Held at 0 or above, because a negative timeout makes poll() wait without limit.
    const int ready = ::poll(&input, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buffer[protocol::kMaxMessage + 1];
    const ssize_t n = ::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;  // the helper has gone
    return std::string(buffer, static_cast<std::size_t>(n));
  }
}

// Sends one request and reads until it is answered, setting aside an expiry that comes first. The
// expected answer or a `failed` reply leaves the helper in use. Silence or anything else ends it:
// an answer arriving late could otherwise be taken for the next request's.
bool WakeAlarm::request(const std::string& message, const std::string& answer) {
  if (m_lost || !m_socket) {
    fail(ERROR_ACCESS_DENIED, "the wake helper has gone");
    return false;
  }
  // With MSG_NOSIGNAL a closed helper end gives EPIPE here instead of SIGPIPE, which by default
  // kills the process.
  if (::send(m_socket.get(), message.data(), message.size(), MSG_NOSIGNAL) < 0) {
    const int error = errno;
    m_lost = true;
    end_helper();
    fail(ERROR_ACCESS_DENIED, "the wake helper has gone: " + errno_text(error));
    return false;
  }
  for (;;) {
    const std::optional<std::string> text = receive(kAnswerWithinMs);
    protocol::Reply reply;
    const bool understood = read_reply(text, reply);
    // This takes the expiry off the socket, so fd() does not turn readable for it: the caller has
    // to call process() to get it. The wait for the answer then starts over with the full limit.
    if (understood && reply.kind == protocol::Reply::Kind::fired) {
      m_fired = reply.value;  // crossed the request; handed out by the next process()
      continue;
    }
    if (text && *text == answer) return true;
    if (understood && reply.kind == protocol::Reply::Kind::failed) {
      fail_from_errno(static_cast<int>(reply.value), "the wake helper cannot " + message);
      return false;
    }
    m_lost = true;
    end_helper();
    fail(ERROR_ACCESS_DENIED, "the wake helper has gone (" +
                                  (text ? "it answered \"" + *text + "\"" : "no answer") +
                                  " to \"" + message + "\")");
    return false;
  }
}

bool WakeAlarm::arm(std::int64_t realtime_ms) {
  if (realtime_ms < 0 || realtime_ms > protocol::kMaxInstantMs) {
    fail(ERROR_INVALID_PARAMETER,
         "not an instant the wake alarm takes: " + std::to_string(realtime_ms));
    return false;
  }
  const bool done =
      m_timer
          ? m_timer->arm(realtime_ms)
          : request(protocol::format(protocol::Request{protocol::Request::Kind::arm, realtime_ms}),
                    protocol::format(protocol::Reply{protocol::Reply::Kind::armed, realtime_ms}));
  // Moved only on success: after a `failed` reply armed_at() still gives the earlier instant.
  if (done) m_at = realtime_ms;
  return done;
}

bool WakeAlarm::cancel() {
  const bool done =
      m_timer ? m_timer->cancel()
              : request("cancel",
                        protocol::format(protocol::Reply{protocol::Reply::Kind::cancelled, 0}));
  if (done) m_at.reset();
  return done;
}

// Starts from an expiry that request() set aside; a newer one read below replaces it. With a timer
// of its own, a clock change is handled inside read() and yields no instant here.
std::optional<std::int64_t> WakeAlarm::process() {
  std::optional<std::int64_t> fired = std::exchange(m_fired, std::nullopt);
  if (m_timer) {
    std::int64_t at = 0;
    if (m_timer->read(at) == AlarmTimer::Seen::expired) fired = at;
  } else if (m_socket && !m_lost) {
    for (;;) {
      char buffer[protocol::kMaxMessage + 1];
      const ssize_t n = ::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      protocol::Reply reply;
      const bool understood =
          n > 0 && read_reply(std::string(buffer, static_cast<std::size_t>(n)), reply);
      if (!understood || reply.kind != protocol::Reply::Kind::fired) {
        // Gone, or saying what it was not asked: it is not trusted to hold the alarm any more.
        m_lost = true;
        end_helper();
        fail(ERROR_ACCESS_DENIED, "the wake helper has gone");
        break;
      }
      fired = reply.value;
    }
  }
  // The expiry may be of an instant since replaced: if 1000 fired while 5000 was being armed, m_at
  // stays 5000.
  if (fired && m_at == fired) m_at.reset();
  return fired;
}

}  // namespace platform::host
