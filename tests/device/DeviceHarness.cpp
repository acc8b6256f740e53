// The device's end-to-end test harness.
#include "tests/device/DeviceHarness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/system/Paths.h"
#include "winbase.h"

extern char** environ;

namespace morrowset::test {
namespace {

namespace clk = platform::clock;

std::string read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string tool_path() {
  const char* bin = std::getenv("MORROWSET_BIN");
  return std::string(bin ? bin : ".") + "/morrowset-device";
}

// Reads both pipes to their end together, so neither can fill and stall the tool.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        fds[i].fd = -1;
        --open;
      } else {
        (i == 0 ? out : err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
}

}  // namespace

ToolResult run_tool(const std::vector<std::string>& arguments) {
  ToolResult result;
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const std::string tool = tool_path();
  std::vector<std::string> args{tool};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  if (spawned == 0) drain(out[0], err[0], result.out, result.err);
  ::close(out[0]);
  ::close(err[0]);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot run " << tool;
    return result;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

Recorder::Recorder(const std::filesystem::path& folder) : m_runs(folder / "recorder.runs") {
  std::filesystem::create_directories(m_runs);
  const auto script = folder / "recorder";
  {
    std::ofstream out(script);
    // One file per start, written under a temporary name and renamed, so a reader never sees
    // half of one. noclobber makes the name unique even if a pid comes round again.
    out << "#!/bin/sh\n"
           "d=\"$0.runs\"\n"
           "printf '%s\\n%s' \"$#\" \"${1-}\" > \"$d/.$$\"\n"
           "n=0\n"
           "until (set -C; : > \"$d/$$.$n\") 2>/dev/null; do n=$((n+1)); done\n"
           "mv -f \"$d/.$$\" \"$d/$$.$n\"\n";
  }
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  m_application = platform::paths::to_device(script.string());
}

std::vector<Recorder::Run> Recorder::runs() const {
  std::vector<Run> result;
  for (const auto& entry : std::filesystem::directory_iterator(m_runs)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string content = text.str();
    const std::size_t newline = content.find('\n');
    // An empty file is a name taken but not yet filled.
    if (newline == std::string::npos) continue;
    result.push_back(
        Run{std::atoi(content.substr(0, newline).c_str()), content.substr(newline + 1)});
  }
  return result;
}

bool Recorder::wait_for_runs(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_until([&] { return runs().size() >= count; }, limit);
}

SYSTEMTIME device_time_in(int seconds) {
  const std::int64_t at = clk::host_now() + platform::notify::shared()->clock_offset().value_or(0) +
                          seconds * clk::kTicksPerSecond;
  const std::int64_t whole = (at / clk::kTicksPerSecond + 1) * clk::kTicksPerSecond;
  return clk::to_local(whole);
}

HANDLE register_notification(const std::u16string& application, const std::u16string* arguments,
                             const SYSTEMTIME& start, DWORD type) {
  std::u16string app = application;
  std::u16string args = arguments ? *arguments : std::u16string();
  CE_NOTIFICATION_TRIGGER trigger{};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = type;
  trigger.lpszApplication = app.data();
  trigger.lpszArguments = arguments ? args.data() : nullptr;
  trigger.stStartTime = start;
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  if (!h) ADD_FAILURE() << "registration failed: " << platform::describe_last_error();
  return h;
}

void set_device_clock(const SYSTEMTIME& local) {
  const auto instant = clk::from_local(local);
  ASSERT_TRUE(instant.has_value());
  set_device_instant(*instant);
}

void set_device_instant(std::int64_t instant) {
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  ASSERT_TRUE(db->set_clock_offset(instant - clk::host_now())) << platform::describe_last_error();
  clk::invalidate_offset();
}

void shift_device_clock(std::int64_t seconds) {
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto offset = db->clock_offset();
  ASSERT_TRUE(offset.has_value());
  ASSERT_TRUE(db->set_clock_offset(*offset + seconds * clk::kTicksPerSecond));
  clk::invalidate_offset();
}

std::vector<std::string> log_fields(const char* kind) {
  std::vector<std::string> out;
  auto* db = platform::notify::shared();
  if (!db) return out;
  const auto records = db->log_after(0);
  if (!records) return out;
  for (const auto& r : *records)
    if (r.kind == kind) out.push_back(r.fields);
  return out;
}

bool wait_for_log(const char* kind, std::size_t count, std::chrono::milliseconds limit) {
  return wait_until([&] { return log_fields(kind).size() >= count; }, limit);
}

long long handle_number(HANDLE h) {
  return static_cast<long long>(reinterpret_cast<std::uintptr_t>(h));
}

pid_t service_pid(const std::filesystem::path& folder) {
  const pid_t pid = static_cast<pid_t>(
      std::atol(read_whole(folder / platform::device::kServiceLockName).c_str()));
  if (pid <= 1) return 0;
  const std::string cmdline = read_whole("/proc/" + std::to_string(pid) + "/cmdline");
  return cmdline.find(std::string("morrowset-device\0serve", 22)) != std::string::npos ? pid : 0;
}

}  // namespace morrowset::test
