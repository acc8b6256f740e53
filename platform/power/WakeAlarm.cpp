// The wake alarm as a long-lived process holds it: its own timer when it may, else the helper's
// over a socket pair.
#include "platform/power/WakeAlarm.h"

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
#include "platform/host/Programs.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/power/WakeProtocol.h"
#include "winerror.h"

namespace platform::power {
namespace {

namespace protocol = wake_protocol;

// The helper answers at once; this only bounds a helper that is stuck or killed mid-answer.
constexpr std::chrono::milliseconds kAnswerWithin{2000};
// How long an ended helper may take to go before it is killed.
constexpr std::chrono::milliseconds kExitWithin{1000};

std::string errno_text(int error) { return std::generic_category().message(error); }

// The reply `text` holds, into `reply`; false for no text or not a reply.
bool read_reply(const std::optional<std::string>& text, protocol::Reply& reply) {
  // On false `reply` keeps what it held. A fresh Reply is of kind Ready, so callers have to test
  // the returned flag before they look at the kind, or silence would read as a "ready".
  if (!text) return false;
  const std::optional<protocol::Reply> parsed = protocol::parse_reply(*text);
  if (!parsed) return false;
  reply = *parsed;
  return true;
}

}  // namespace

std::unique_ptr<WakeAlarm> WakeAlarm::open(const std::filesystem::path& helper) {
  std::unique_ptr<WakeAlarm> alarm(new WakeAlarm());
  alarm->m_timer = AlarmTimer::create();
  if (alarm->m_timer) return alarm;
  // Only a refusal for want of rights is worth trying the helper for. Any other failure returns
  // with the last error as create() left it.
  if (GetLastError() != ERROR_ACCESS_DENIED) return nullptr;
  // Copied now because the calls below set a last error of their own; the messages about the
  // helper start with it.
  const std::string own_refusal = last_error_detail();

  int pair[2] = {-1, -1};
  // SOCK_SEQPACKET keeps message boundaries, so one recv is one message, and the helper refuses
  // any other socket type. SOCK_CLOEXEC keeps both ends out of other programs this process starts.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    const int error = errno;
    host::fail_from_errno(error, "cannot make a socket pair for the wake helper");
    return nullptr;
  }
  alarm->m_socket.reset(pair[0]);
  // Closed when open() returns. After that the helper's own copy keeps this end open, so its exit
  // reads as end of input on m_socket.
  const host::UniqueFd theirs(pair[1]);
  host::SpawnRequest request;
  request.program = helper.string();
  request.argv = {helper.string()};
  request.pass_fd = theirs.get();
  const std::optional<host::Child> child = host::spawn_program(request);
  if (!child) {
    fail(GetLastError(),
         own_refusal + ", and the wake helper cannot be started: " + last_error_detail());
    return nullptr;
  }
  alarm->m_helper_pid = child->pid;
  // The alarm owns the pidfd from here, and end_helper() waits and kills through it. The pid
  // beside it is only for helper_pid() to report.
  alarm->m_pidfd.reset(child->pidfd);
  const std::optional<std::string> hello = alarm->receive(kAnswerWithin);
  protocol::Reply reply;
  const bool understood = read_reply(hello, reply);
  if (understood && reply.kind == protocol::Reply::Kind::Ready) return alarm;
  std::string why = "it did not answer";
  if (understood && reply.kind == protocol::Reply::Kind::Unavailable) {
    // For example "unavailable 1" carries EPERM, which gets the hint about the capability added to
    // the system's text.
    why = "it cannot either: " + errno_text(reply.error) +
          (reply.error == EPERM ? " (it has no cap_wake_alarm, or runs under no_new_privs)" : "");
  } else if (hello) {
    why = "it answered \"" + *hello + "\"";
  }
  // Ended before fail(), so that nothing done in the cleanup comes after the error the caller is
  // to see. The destructor calls it again and finds no pidfd left.
  alarm->end_helper();
  fail(ERROR_ACCESS_DENIED, own_refusal + ", and the wake helper " + helper.string() +
                                " cannot hold one for it: " + why);
  return nullptr;
}

WakeAlarm::~WakeAlarm() { end_helper(); }

// Closes, waits, kills if need be, then reaps. It may be called repeatedly, and does nothing more
// than reset an empty socket when this process holds the timer itself.
void WakeAlarm::end_helper() {
  // This has to come first: the helper leaves its loop when its recv returns 0. With the socket
  // still open the wait below would run its full time and end in a kill.
  m_socket.reset();
  if (!m_pidfd) return;
  // A pidfd polls as readable once its process has ended, even before it is reaped.
  pollfd gone{m_pidfd.get(), POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&gone, 1, static_cast<int>(kExitWithin.count()));
  } while (ready < 0 && errno == EINTR);
  // Zero means the time ran out with the helper still running. The kill goes by pidfd too, so a
  // reused pid cannot be hit.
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

// Losing the helper closes its socket, so a caller that polls this descriptor has to drop it once
// lost() is true.
int WakeAlarm::fd() const { return m_timer ? m_timer->fd() : m_socket.get(); }

// Waits for one message from the helper. Nothing comes back on a timeout, a failed poll or a
// closed peer alike; the callers treat these the same.
std::optional<std::string> WakeAlarm::receive(std::chrono::milliseconds within) {
  pollfd input{m_socket.get(), POLLIN, 0};
  // A fixed end on the steady clock: interrupted polls and empty reads go round the loop without
  // lengthening the wait, and setting the wall clock does not move it.
  const auto deadline = std::chrono::steady_clock::now() + within;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // A deadline already passed, say by 3 ms, becomes a timeout of 0, which looks once. A negative
    // timeout would make poll wait without end.
    const int ready = ::poll(&input, 1, static_cast<int>(std::max<std::int64_t>(0, left.count())));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    // One byte over the limit, so that a longer message arrives as 65 bytes and parse_reply
    // refuses it by size. Cut to exactly 64 it could pass for a whole one.
    char buffer[protocol::kMaxMessage + 1];
    const ssize_t n = ::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    // Back to the timed poll; a blocking recv here could outlast the deadline.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return std::nullopt;  // the helper has gone
    return std::string(buffer, static_cast<std::size_t>(n));
  }
}

// Sends `message` and reads until the exact text `answer` comes. A "failed" reply fails this call
// alone; silence or any other answer ends the helper for good.
bool WakeAlarm::request(const std::string& message, const std::string& answer) {
  if (m_lost || !m_socket) {
    fail(ERROR_ACCESS_DENIED, "the wake helper has gone");
    return false;
  }
  // Without MSG_NOSIGNAL, sending to a helper that has exited would raise SIGPIPE, which by
  // default ends this process.
  if (::send(m_socket.get(), message.data(), message.size(), MSG_NOSIGNAL) < 0) {
    // Saved before end_helper(), whose system calls may overwrite errno.
    const int error = errno;
    m_lost = true;
    end_helper();
    fail(ERROR_ACCESS_DENIED, "the wake helper has gone: " + errno_text(error));
    return false;
  }
  for (;;) {
    const std::optional<std::string> text = receive(kAnswerWithin);
    protocol::Reply reply;
    const bool understood = read_reply(text, reply);
    // Suppose 1000 is armed and "arm 5000" goes out just as it expires: "fired 1000" comes first
    // and is kept, then "armed 5000" is read on the next pass, with a fresh time limit.
    if (understood && reply.kind == protocol::Reply::Kind::Fired) {
      m_fired = reply.at;  // crossed the request; handed out by the next process()
      continue;
    }
    // Compared whole, number included, so "armed 4000" does not answer "arm 5000".
    if (text && *text == answer) return true;
    if (understood && reply.kind == protocol::Reply::Kind::Failed) {
      host::fail_from_errno(reply.error, "the wake helper cannot " + message);
      return false;
    }
    // The two sides are out of step now. If the helper were kept, a late answer to this request
    // could be taken for the answer to the next one.
    m_lost = true;
    end_helper();
    fail(ERROR_ACCESS_DENIED, "the wake helper has gone (" +
                                  (text ? "it answered \"" + *text + "\"" : "no answer") +
                                  " to \"" + message + "\")");
    return false;
  }
}

bool WakeAlarm::arm(core::HostTime at) {
  // Floored before anything else, so that the check, the request and m_at share one value. 1000.7
  // ms becomes 1000 and matches "fired 1000" later; half a millisecond before the epoch becomes -1
  // and is refused.
  at = std::chrono::floor<std::chrono::milliseconds>(at);
  // Checked before sending, because the helper exits on a request it cannot parse and the alarm
  // would be lost with it.
  if (at < core::kUnixEpoch || at > protocol::kLatestInstant) {
    fail(ERROR_INVALID_PARAMETER,
         "not an instant the wake alarm takes: " + std::to_string(core::unix_ms(at)));
    return false;
  }
  using protocol::Reply;
  using protocol::Request;
  const bool done = m_timer ? m_timer->arm(at)
                            : request(protocol::format(Request{Request::Kind::Arm, at}),
                                      protocol::format(Reply{Reply::Kind::Armed, at}));
  if (done) m_at = at;
  return done;
}

bool WakeAlarm::cancel() {
  // The word sent also completes the error text "the wake helper cannot cancel". An expiry that
  // crossed the request stays in m_fired, and the next process() still returns it.
  const bool done =
      m_timer
          ? m_timer->cancel()
          : request("cancel", protocol::format(protocol::Reply{protocol::Reply::Kind::Cancelled}));
  if (done) m_at.reset();
  return done;
}

std::optional<core::HostTime> WakeAlarm::process() {
  // Taken and emptied in one step, so an expiry set aside by request() is handed out once.
  std::optional<core::HostTime> fired = std::exchange(m_fired, std::nullopt);
  if (m_timer) {
    core::HostTime at;
    if (m_timer->read(at) == AlarmTimer::Seen::Expired) fired = at;
  } else if (m_socket && !m_lost) {
    // Reads until the socket is empty. Of several expiries waiting, the last one read is returned.
    for (;;) {
      char buffer[protocol::kMaxMessage + 1];
      const ssize_t n = ::recv(m_socket.get(), buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) break;
      protocol::Reply reply;
      const bool understood =
          n > 0 && read_reply(std::string(buffer, static_cast<std::size_t>(n)), reply);
      // Outside a request "fired" is the one message the helper may send. End of input and read
      // errors land here too, as n is then not positive.
      if (!understood || reply.kind != protocol::Reply::Kind::Fired) {
        // Gone, or saying what it was not asked: it is not trusted to hold the alarm any more.
        m_lost = true;
        end_helper();
        fail(ERROR_ACCESS_DENIED, "the wake helper has gone");
        break;
      }
      fired = reply.at;
    }
  }
  // An expiry disarms only the instant it belongs to: if 1000 fired while the alarm was being
  // moved to 5000, m_at stays 5000.
  if (fired && m_at == fired) m_at.reset();
  return fired;
}

std::filesystem::path wake_helper_path() {
  constexpr const char* kName = "morrowset-wake";
  const std::optional<std::string> own = host::own_executable();
  if (!own) return kName;
  const std::filesystem::path folder = std::filesystem::path(*own).parent_path();
  std::error_code ec;
  // The error_code form does not throw on a failed lookup; such a failure counts as not being
  // there.
  if (std::filesystem::exists(folder / kName, ec)) return folder / kName;
  // An executable in /opt/x/bin leads to a path under /opt/x/libexec. It is not checked here; a
  // missing helper shows when open() tries to start it.
  return folder.parent_path() / "libexec" / "morrowset" / kName;
}

}  // namespace platform::power
