// The wake alarm on this kernel: who may arm one (root, an unprivileged user alone, through the
// setcap'd helper, under no_new_privs) and the text each refusal gives; and the helper's trust
// in what reaches it. Without an RTC an alarm timer still fires as a plain timer, so an armed
// one is seen to fire.
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/host/UniqueFd.h"
#include "platform/power/WakeAlarm.h"
#include "platform/power/WakeProtocol.h"
#include "tests/support/Programs.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;
using platform::core::HostTime;
using platform::host::UniqueFd;
using platform::power::WakeAlarm;
using namespace std::chrono_literals;

constexpr uid_t kNobody = 65534;

// The kernel's wall clock to the ms, as the alarm is armed.
HostTime now() {
  return std::chrono::floor<std::chrono::milliseconds>(platform::core::read_host_clocks().realtime);
}

// The same as the helper's protocol writes it.
std::int64_t now_ms() { return platform::core::unix_ms(now()); }

// Waits up to limit_ms for fd to be readable.
bool readable(int fd, int limit_ms) {
  pollfd input{fd, POLLIN, 0};
  return ::poll(&input, 1, limit_ms) == 1;
}

// What one attempt to arm gave, as the child that made it saw it.
struct Outcome {
  bool opened = false;
  std::string via;
  bool fired = false;
  DWORD code = 0;
  std::string detail;
};

// Opens the alarm, arms it 50 ms ahead and waits (a bounded time) for it to fire.
Outcome try_alarm(const fs::path& helper) {
  Outcome outcome;
  std::unique_ptr<WakeAlarm> alarm = WakeAlarm::open(helper);
  if (!alarm) {
    outcome.code = GetLastError();
    outcome.detail = platform::last_error_detail();
    return outcome;
  }
  outcome.opened = true;
  outcome.via = alarm->via();
  const HostTime at = now() + 50ms;
  if (!alarm->arm(at)) {
    outcome.detail = platform::last_error_detail();
    return outcome;
  }
  outcome.fired = readable(alarm->fd(), 5000) && alarm->process() == at && !alarm->armed_at();
  return outcome;
}

// Runs `body` in a forked child and returns the text it gave; the child is waited for. Its
// work is bounded (the helper's answer, an alarm's 5 s), so EOF comes.
std::string in_child(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {};
  UniqueFd read_end(pipe_fds[0]);
  UniqueFd write_end(pipe_fds[1]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    read_end.reset();
    const std::string bytes = body();
    (void)!::write(write_end.get(), bytes.data(), bytes.size());
    ::_exit(0);
  }
  write_end.reset();
  std::string bytes;
  char buffer[512];
  while (readable(read_end.get(), 20'000)) {
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return bytes;
}

// try_alarm in a forked child, after it dropped to nobody and/or set no_new_privs.
Outcome try_alarm_as(bool nobody, bool no_new_privs, const fs::path& helper) {
  const std::string bytes = in_child([&] {
    bool ready = true;
    if (no_new_privs) ready = ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
    if (nobody) {
      ready = ready && ::setgroups(0, nullptr) == 0 &&
              ::setresgid(kNobody, kNobody, kNobody) == 0 &&
              ::setresuid(kNobody, kNobody, kNobody) == 0;
    }
    Outcome outcome;
    if (ready) {
      outcome = try_alarm(helper);
    } else {
      outcome.detail = "could not change the child's privileges";
    }
    std::ostringstream text;
    text << outcome.opened << "\n"
         << outcome.via << "\n"
         << outcome.fired << "\n"
         << outcome.code << "\n"
         << outcome.detail;
    return text.str();
  });
  std::istringstream in(bytes);
  Outcome outcome;
  std::string line;
  std::getline(in, line);
  outcome.opened = line == "1";
  std::getline(in, outcome.via);
  std::getline(in, line);
  outcome.fired = line == "1";
  std::getline(in, line);
  outcome.code = static_cast<DWORD>(std::strtoul(line.c_str(), nullptr, 10));
  std::getline(in, outcome.detail, '\0');
  return outcome;
}

// Copies of the built helper where user nobody may run them: one as built, one given
// cap_wake_alarm as the package gives it.
class HelperCopies {
 public:
  HelperCopies() {
    char name[] = "/tmp/morrowset-wake-XXXXXX";
    if (::mkdtemp(name) == nullptr) return;
    m_folder = name;
    fs::permissions(m_folder, fs::perms(0755));
    const fs::path built = bin_dir() / "morrowset-wake";
    for (const fs::path& copy : {plain(), capped()}) {
      fs::copy_file(built, copy);
      fs::permissions(copy, fs::perms(0755));
    }
    m_capped =
        run_program("/usr/sbin/setcap", {"cap_wake_alarm+ep", capped().string()}).status == 0;
  }
  ~HelperCopies() {
    std::error_code ec;
    if (!m_folder.empty()) fs::remove_all(m_folder, ec);
  }
  HelperCopies(const HelperCopies&) = delete;
  HelperCopies& operator=(const HelperCopies&) = delete;

  fs::path plain() const { return m_folder / "plain"; }
  fs::path capped() const { return m_folder / "capped"; }
  fs::path missing() const { return m_folder / "missing"; }
  bool has_capped() const { return m_capped; }

 private:
  fs::path m_folder;
  bool m_capped = false;
};

TEST(WakeAlarm, WhoMayArmItAndWhatARefusalSays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to play each user (CI runs as root)";
  HelperCopies helpers;
  ASSERT_TRUE(helpers.has_capped()) << "setcap (libcap2-bin) failed on " << helpers.capped();
  struct Row {
    const char* label;
    bool nobody;
    bool no_new_privs;
    fs::path helper;
    const char* via;      // null: not opened
    DWORD code;           // when not opened
    const char* says[2];  // parts of the detail, when not opened
  };
  const Row rows[] = {
      {"root holds it itself", false, false, helpers.plain(), "direct", 0, {}},
      // no_new_privs keeps the capabilities a process has; it only stops gaining them.
      {"root under no_new_privs", false, true, helpers.plain(), "direct", 0, {}},
      {"nobody with the setcap'd helper", true, false, helpers.capped(), "helper", 0, {}},
      {"nobody with no helper installed",
       true,
       false,
       helpers.missing(),
       nullptr,
       ERROR_FILE_NOT_FOUND,
       {"CAP_WAKE_ALARM", "cannot be started"}},
      {"nobody with a helper not given the capability",
       true,
       false,
       helpers.plain(),
       nullptr,
       ERROR_ACCESS_DENIED,
       {"CAP_WAKE_ALARM", "no cap_wake_alarm"}},
      // File capabilities are not granted under no_new_privs (Flatpak, NoNewPrivileges=).
      {"nobody with the setcap'd helper under no_new_privs",
       true,
       true,
       helpers.capped(),
       nullptr,
       ERROR_ACCESS_DENIED,
       {"CAP_WAKE_ALARM", "no_new_privs"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Outcome outcome = try_alarm_as(row.nobody, row.no_new_privs, row.helper);
    if (row.via != nullptr) {
      ASSERT_TRUE(outcome.opened) << outcome.detail;
      EXPECT_EQ(outcome.via, row.via);
      EXPECT_TRUE(outcome.fired) << "armed 50 ms ahead, it did not fire: " << outcome.detail;
      continue;
    }
    EXPECT_FALSE(outcome.opened);
    EXPECT_EQ(outcome.code, row.code);
    for (const char* part : row.says)
      EXPECT_NE(outcome.detail.find(part), std::string::npos) << part << " in: " << outcome.detail;
  }
}

TEST(WakeAlarm, TheProbeSaysWhenNoClockCanWakeTheHost) {
  std::error_code ec;
  if (fs::exists("/sys/class/rtc/rtc0", ec)) GTEST_SKIP() << "this host has an RTC";
  SetLastError(0);
  EXPECT_FALSE(platform::power::wake_clock_present());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
  EXPECT_NE(platform::last_error_detail().find("no wake-capable clock (CLOCK_REALTIME_ALARM"),
            std::string::npos)
      << platform::last_error_detail();
}

TEST(WakeAlarm, ArmingAgainReplacesTheInstantAndCancelStopsIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  std::unique_ptr<WakeAlarm> alarm = WakeAlarm::open(bin_dir() / "morrowset-wake");
  ASSERT_NE(alarm, nullptr) << platform::describe_last_error();
  const HostTime far = now() + 1h;
  ASSERT_TRUE(alarm->arm(now() + 30ms));
  ASSERT_TRUE(alarm->arm(far));
  EXPECT_EQ(alarm->armed_at(), far);
  EXPECT_FALSE(readable(alarm->fd(), 200)) << "the first instant still fired";
  ASSERT_TRUE(alarm->cancel());
  EXPECT_EQ(alarm->armed_at(), std::nullopt);
  SetLastError(0);
  EXPECT_FALSE(alarm->arm(platform::core::kUnixEpoch - 1ms));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Root without CAP_WAKE_ALARM in its own sets: it asks the helper, which gets the capability
// back as root's exec gives it. Then the helper is killed: the alarm says so, and fails after.
TEST(WakeAlarm, AHelperThatDiesIsSeenAndNothingIsArmedThroughItAfter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (CI runs as root)";
  const std::string seen = in_child([] {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return std::string("capget failed");
    constexpr unsigned kBit = 1U << (CAP_WAKE_ALARM - 32);
    data[1].effective &= ~kBit;
    data[1].permitted &= ~kBit;
    if (::syscall(SYS_capset, &header, data) != 0) return std::string("capset failed");
    std::unique_ptr<WakeAlarm> alarm = WakeAlarm::open(bin_dir() / "morrowset-wake");
    if (!alarm) return "not opened: " + platform::last_error_detail();
    std::string text = std::string(alarm->via()) + " ";
    text += alarm->arm(now() + 1h) ? "armed " : "not armed ";
    ::kill(alarm->helper_pid(), SIGKILL);
    text += readable(alarm->fd(), 5000) ? "readable " : "silent ";
    text += alarm->process() ? "fired " : "";
    text += alarm->lost() ? "lost: " + platform::last_error_detail() + "; " : "kept; ";
    text += alarm->arm(now() + 1min) ? "armed again" : "refused";
    return text;
  });
  EXPECT_EQ(seen, "helper armed readable lost: the wake helper has gone; refused");
}

// The helper started by this process over a socket pair, as WakeAlarm starts it.
struct Helper {
  UniqueFd socket;
  UniqueFd pidfd;
  pid_t pid = -1;

  explicit Helper(const fs::path& program, int type = SOCK_SEQPACKET) {
    int pair[2];
    if (::socketpair(AF_UNIX, type | SOCK_CLOEXEC, 0, pair) != 0) return;
    socket.reset(pair[0]);
    const UniqueFd theirs(pair[1]);
    platform::host::SpawnRequest request;
    request.program = program.string();
    request.argv = {program.string()};
    request.pass_fd = theirs.get();
    if (const auto child = platform::host::spawn_program(request)) {
      pid = child->pid;
      pidfd.reset(child->pidfd);
    }
  }
  ~Helper() { (void)exit_status(); }

  void send(const std::string& text) const {
    (void)::send(socket.get(), text.data(), text.size(), MSG_NOSIGNAL);
  }
  std::string receive(int limit_ms = 5000) const {
    if (!readable(socket.get(), limit_ms)) return "(nothing)";
    char buffer[128];
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "(closed)";
  }
  // Waits (a bounded time, then kills it) for the helper to end; its exit status.
  int exit_status() {
    if (!pidfd) return -1;
    if (!readable(pidfd.get(), 5000))
      (void)::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
    siginfo_t info{};
    const int done =
        ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd.get()), &info, WEXITED);
    pidfd.reset();
    if (done != 0) return -1;
    return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
  }
};

TEST(WakeHelper, AnswersEachRequestAndEndsWhenItsParentCloses) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  Helper helper(bin_dir() / "morrowset-wake");
  ASSERT_GE(helper.pid, 0) << platform::describe_last_error();
  EXPECT_EQ(helper.receive(), "ready");
  const std::string at = std::to_string(now_ms() + 30);
  helper.send("arm " + at);
  EXPECT_EQ(helper.receive(), "armed " + at);
  EXPECT_EQ(helper.receive(), "fired " + at);
  helper.send("arm 9999999999999");
  EXPECT_EQ(helper.receive(), "armed 9999999999999");
  helper.send("cancel");
  EXPECT_EQ(helper.receive(), "cancelled");
  helper.socket.reset();
  EXPECT_EQ(helper.exit_status(), 0);
}

TEST(WakeHelper, EndsAtTheFirstMessageItDoesNotTakeAndArmsNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  for (const char* message :
       {"arm -1", "arm 01", "arm 1 2", "ARM 5", "arm 253402300800000", "fired 5", "arm 5\n"}) {
    SCOPED_TRACE(message);
    Helper helper(bin_dir() / "morrowset-wake");
    ASSERT_EQ(helper.receive(), "ready");
    helper.send(message);
    EXPECT_EQ(helper.receive(), "(closed)");
    EXPECT_EQ(helper.exit_status(), 3);
  }
}

TEST(WakeHelper, TakesOnlyASocketPairItsParentMade) {
  // A stream socket: not the datagrams it speaks.
  {
    Helper helper(bin_dir() / "morrowset-wake", SOCK_STREAM);
    EXPECT_EQ(helper.receive(), "(closed)");
    EXPECT_EQ(helper.exit_status(), 2);
  }
  // A pair this process made, passed on by a child that starts the helper: its parent is the
  // child, not the pair's maker.
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0);
  UniqueFd ours(pair[0]);
  UniqueFd theirs(pair[1]);
  const std::string program = (bin_dir() / "morrowset-wake").string();
  const pid_t middle = ::fork();
  if (middle == 0) {
    const pid_t helper = ::fork();
    if (helper == 0) {
      ::dup2(theirs.get(), 3);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(helper, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
  }
  theirs.reset();
  // A helper that took it would say "ready" and wait for this end to close: closed after the
  // look, so the test ends either way.
  std::string said = "(nothing)";
  if (readable(ours.get(), 5000)) {
    char buffer[64];
    const ssize_t n = ::recv(ours.get(), buffer, sizeof buffer, MSG_DONTWAIT);
    said = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : "(closed)";
  }
  ours.reset();
  EXPECT_EQ(said, "(closed)") << "it spoke to a socket its parent did not make";
  int status = 0;
  ASSERT_EQ(::waitpid(middle, &status, 0), middle);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace morrowset::test
