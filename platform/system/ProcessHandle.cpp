// Process and thread handle objects over a pidfd.
#include "platform/system/ProcessHandle.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/host/ErrnoCode.h"
#include "winbase.h"

namespace platform::system {
namespace {

// The started program as both handles see it.
class Program {
 public:
  explicit Program(Child child) : m_child(child) {}
  ~Program() {
    // Closed without a wait: reap it if it has already ended, so no zombie stays behind.
    // One still running is left to run; it is reaped when this process ends.
    (void)reap(WNOHANG);
    ::close(m_child.pidfd);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  DWORD wait(std::optional<std::chrono::milliseconds> limit) {
    if (ended()) return WAIT_OBJECT_0;
    const core::MonotonicTime began = core::MonotonicClock::now();
    const auto timed_out = [&] { return limit && core::MonotonicClock::now() - began >= *limit; };
    for (;;) {
      int timeout = -1;
      if (limit) {
        // Rounded up: a poll that ends short of the limit is followed by one for the rest.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(began + *limit -
                                                                       core::MonotonicClock::now());
        timeout = left.count() <= 0        ? 0
                  : left.count() > INT_MAX ? INT_MAX
                                           : static_cast<int>(left.count());
      }
      pollfd watched{m_child.pidfd, POLLIN, 0};
      const int ready = ::poll(&watched, 1, timeout);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return failed("cannot wait for process " + std::to_string(m_child.pid));
      }
      if (ready > 0) {
        if (!reap(0)) return failed("cannot reap process " + std::to_string(m_child.pid));
        return WAIT_OBJECT_0;
      }
      if (timed_out()) return WAIT_TIMEOUT;
    }
  }

 private:
  bool ended() {
    std::lock_guard lock(m_mutex);
    return m_reaped;
  }

  // True once the program is reaped (by this call or before); false when it still runs
  // (WNOHANG) or the wait failed (errno set).
  bool reap(int options) {
    std::lock_guard lock(m_mutex);
    if (m_reaped) return true;
    siginfo_t info{};
    int result = 0;
    do {
      result = ::waitid(P_PIDFD, static_cast<id_t>(m_child.pidfd), &info, WEXITED | options);
    } while (result < 0 && errno == EINTR);
    // ECHILD: reaped elsewhere (SIGCHLD ignored, say); either way it has ended.
    if (result < 0 && errno != ECHILD) return false;
    if (result == 0 && info.si_pid == 0) return false;
    m_reaped = true;
    return true;
  }

  DWORD failed(std::string what) {
    const int error = errno;
    fail(host::error_from_errno(error), what + ": " + std::generic_category().message(error));
    return WAIT_FAILED;
  }

  Child m_child;
  std::mutex m_mutex;
  bool m_reaped = false;
};

class ProgramHandle : public core::Object {
 public:
  explicit ProgramHandle(std::shared_ptr<Program> program) : m_program(std::move(program)) {}
  DWORD wait(std::optional<std::chrono::milliseconds> limit) override {
    return m_program->wait(limit);
  }

 private:
  std::shared_ptr<Program> m_program;
};

}  // namespace

ProcessHandles make_handles(Child child) {
  auto program = std::make_shared<Program>(child);
  ProcessHandles result;
  result.process = core::insert(std::make_unique<ProgramHandle>(program));
  result.thread = core::insert(std::make_unique<ProgramHandle>(std::move(program)));
  return result;
}

}  // namespace platform::system
