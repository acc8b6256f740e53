// The lead forker's own loop: each request becomes a child of the service's (CLONE_PARENT).
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/host/LeadForkProtocol.h"
#include "platform/host/LeadForker.h"

namespace platform::host {
namespace {

int complain(const std::string& line) {
  std::fprintf(stderr, "morrowset-device %s: %s\n", kLeadForkerCommand, line.c_str());
  return 1;
}

void close_all(const std::vector<int>& fds) {
  for (int fd : fds) ::close(fd);
}

bool answer(int socket, pid_t pid, int error) {
  const lead_fork::Answer a{static_cast<std::int32_t>(pid), error};
  return lead_fork::send_packet(socket, &a, sizeof a, nullptr, 0);
}

}  // namespace

int serve_lead_forks(int socket) {
  // Of no use once its service is gone, stopped or not.
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL, 0UL, 0UL, 0UL);
  std::vector<int> fds;
  char mark = 0;
  ssize_t got = lead_fork::receive_packet(socket, &mark, 1, fds, 1, 0);
  if (got == 0) return 0;
  if (got != 1 || mark != lead_fork::kWordsMark || fds.size() != 1) {
    close_all(fds);
    return complain("the service did not hand over its lead words");
  }
  std::optional<LeadWords> words = LeadWords::adopt(fds.front());
  close_all(fds);
  if (!words) return complain(last_error_detail());

  std::string buffer(lead_fork::kMaxRequest + 1, '\0');
  for (;;) {
    got = lead_fork::receive_packet(socket, buffer.data(), buffer.size(), fds,
                                    lead_fork::kRequestFds, 0);
    if (got == 0) return 0;
    if (got < 0) {
      if (errno == EMSGSIZE) {
        if (!answer(socket, -1, EMSGSIZE)) return 0;
        continue;
      }
      return complain(std::string("cannot read a request: ") + std::strerror(errno));
    }
    std::optional<lead_fork::Request> request =
        fds.size() == lead_fork::kRequestFds
            ? lead_fork::decode(std::string(buffer.data(), static_cast<std::size_t>(got)))
            : std::nullopt;
    if (!request) {
      close_all(fds);
      if (!answer(socket, -1, EINVAL)) return 0;
      continue;
    }
    LeadChildPlan& plan = request->plan;
    plan.go_fd = fds[0];
    plan.status_fd = fds[1];
    plan.stdout_fd = fds[2];
    plan.stderr_fd = fds[3];
    plan.words = &*words;
    // A child of the service's, as its own fork would be: it is waited for and reaped there.
    const long pid = ::syscall(SYS_clone, CLONE_PARENT, 0UL, nullptr, nullptr, 0UL);
    if (pid == 0) become_lead_child(plan);
    const int error = pid < 0 ? errno : 0;
    // Closed before the answer: the status pipe must end with the child's exec alone.
    close_all(fds);
    if (!answer(socket, pid < 0 ? -1 : static_cast<pid_t>(pid), error)) return 0;
  }
}

}  // namespace platform::host
