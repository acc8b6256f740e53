// The device's end-to-end test harness.
#include "tests/device/DeviceHarness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "platform/client/DeviceSettings.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/system/Paths.h"
#include "tests/support/Files.h"

// Drives the device service from tests: it starts programs, moves the device clock and reads back
// what happened. Evidence comes from two places, the files a recording script leaves for each
// start and the log records in the shared database. Device time is the host clock plus an offset
// kept in that database, so the clock helpers write or read that offset and never touch the host's
// clock. A test usually picks a start time, registers it, waits for runs or records, then tallies
// them.
extern char** environ;

namespace morrowset::test {

namespace clk = platform::core;

Recorder::Recorder(const std::filesystem::path& folder) : m_runs(folder / "recorder.runs") {
  std::filesystem::create_directories(m_runs);
  // The script finds its folder as "$0.runs", so this name and the "recorder.runs" of m_runs must
  // change together.
  const auto script = folder / "recorder";
  {
    // The inner scope closes the file before anyone starts it; Linux refuses to execute a file
    // still open for writing.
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
  m_application = platform::system::to_device(script.string());
}

// Results come in directory order, not in order of start.
std::vector<Recorder::Run> Recorder::runs() const {
  std::vector<Run> result;
  for (const auto& entry : std::filesystem::directory_iterator(m_runs)) {
    const std::string name = entry.path().filename().string();
    // A leading dot marks the temporary file of a start still being written.
    if (name.empty() || name[0] == '.') continue;
    const std::string content = read_file(entry.path());
    const std::size_t newline = content.find('\n');
    // An empty file is a name taken but not yet filled.
    if (newline == std::string::npos) continue;
    // Only the first newline separates: "1\nabc" is one argument, "abc", and an argument's own
    // newlines survive.
    result.push_back(
        Run{std::atoi(content.substr(0, newline).c_str()), content.substr(newline + 1)});
  }
  return result;
}

// More runs than asked for also satisfy the wait; tally_runs is what notices doubles.
bool Recorder::wait_for_runs(std::size_t count, std::chrono::milliseconds limit) const {
  return wait_until([&] { return runs().size() >= count; }, limit);
}

ForegroundService::ForegroundService(const std::vector<std::string>& arguments) {
  int ready[2], err[2];
  // Close-on-exec keeps the pipes' own descriptors out of the service; the copies made below as 2
  // and 3 lose that flag and stay open.
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  const std::filesystem::path bin = bin_dir();
  std::string tool =
      ((bin.empty() ? std::filesystem::path(".") : bin) / "morrowset-device").string();
  std::vector<std::string> args{tool, "serve", "--ready-fd", "3"};
  args.insert(args.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of args, which must not change again before the spawn.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int spawned = ::posix_spawn(&m_pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  ::close(err[1]);
  m_err = err[0];
  if (spawned != 0) {
    m_pid = -1;
  } else {
    // A pidfd turns readable when the process ends, which gives a wait with a time limit that
    // waitpid lacks.
    m_pidfd = static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0));
    pollfd p{ready[0], POLLIN, 0};
    char byte = 0;
    // A service that dies before reporting closes the pipe: poll returns but read gets 0 bytes, so
    // it does not count as ready.
    m_ready = ::poll(&p, 1, 10'000) == 1 && ::read(ready[0], &byte, 1) == 1;
  }
  ::close(ready[0]);
}

ForegroundService::~ForegroundService() {
  // Once ended() has reaped the process its pid may belong to another, so it must not be
  // signalled.
  if (m_pid > 0 && !m_exited) {
    ::kill(m_pid, SIGTERM);
    pollfd p{m_pidfd, POLLIN, 0};
    // Ten seconds to stop in good order, then by force; without a pidfd there is nothing to wait
    // on and force follows at once.
    if (m_pidfd < 0 || ::poll(&p, 1, 10'000) != 1) ::kill(m_pid, SIGKILL);
    while (::waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (m_pidfd >= 0) ::close(m_pidfd);
  if (m_err >= 0) ::close(m_err);
}

// Waits up to ten seconds for the service to end by itself. False means nothing was reaped and the
// destructor still has to stop it.
bool ForegroundService::ended() {
  pollfd p{m_pidfd, POLLIN, 0};
  if (::poll(&p, 1, 10'000) != 1) return false;
  ::waitpid(m_pid, nullptr, 0);
  m_exited = true;
  char buffer[4096];
  for (ssize_t n; (n = ::read(m_err, buffer, sizeof buffer)) > 0;)
    m_said.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// Rounds up to a whole second, strictly later: at 12:00:00.4, 5 gives 12:00:06, and at exactly
// 12:00:00 it gives 12:00:06 too.
SYSTEMTIME device_time_in(int seconds) {
  const std::int64_t at =
      clk::HostClock::now().time_since_epoch().count() +
      platform::notify::shared()->clock_offset().value_or(clk::Ticks{0}).count() +
      seconds * clk::Ticks{std::chrono::seconds{1}}.count();
  const std::int64_t whole = (at / clk::Ticks{std::chrono::seconds{1}}.count() + 1) *
                             clk::Ticks{std::chrono::seconds{1}}.count();
  return clk::to_local(clk::DeviceTime{clk::Ticks{whole}});
}

void set_device_clock(const SYSTEMTIME& local) {
  const auto instant = clk::from_local(local);
  ASSERT_TRUE(instant.has_value());
  set_device_instant(instant->time_since_epoch().count());
}

// Stores the difference to the host clock, so device time runs on from the instant instead of
// standing still.
void set_device_instant(std::int64_t instant) {
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  ASSERT_TRUE(platform::client::set_clock_offset(
      *db, clk::Ticks{instant - clk::HostClock::now().time_since_epoch().count()}))
      << platform::describe_last_error();
  clk::invalidate_offset();
}

// Adds to the stored offset without reading the host clock, so the shift is exact; a negative
// count moves the clock back.
void shift_device_clock(std::int64_t seconds) {
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto offset = db->clock_offset();
  ASSERT_TRUE(offset.has_value());
  ASSERT_TRUE(platform::client::set_clock_offset(*db, *offset + std::chrono::seconds{seconds}));
  clk::invalidate_offset();
}

// Reads the whole log each time; a log that cannot be read gives the same empty result as one
// without such records.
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

// The caller's `after` moves past each record examined, matching or not. Waits sharing it must
// therefore follow the log's order: a record skipped by one wait is not found by the next.
std::optional<std::string> wait_for_record(const char* kind, long long handle,
                                           std::int64_t& after) {
  auto* db = platform::notify::shared();
  if (!db) return std::nullopt;
  // The closing comma keeps handle 12 from matching 123.
  const std::string field = "\"handle\":" + std::to_string(handle) + ",";
  // Well past any start time: on a machine busy with other tests a restart can be slow.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (const auto records = db->log_after(after)) {
      for (const auto& r : *records) {
        after = r.id;
        if (r.kind == kind && r.fields.find(field) != std::string::npos) return r.fields;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return std::nullopt;
}

std::string log_since(std::int64_t id) {
  std::string text;
  auto* db = platform::notify::shared();
  if (!db) return text;
  if (const auto records = db->log_after(id)) {
    for (const auto& r : *records) text += std::string(r.kind) + " " + r.fields + "\n";
  }
  return text;
}

// Takes the first field of that name and reads digits until something else: 12.7 gives 12, and a
// quoted value gives 0.
std::optional<long long> number_field(const std::string& fields, const char* name) {
  const std::string key = std::string("\"") + name + "\":";
  const std::size_t at = fields.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::atoll(fields.c_str() + at + key.size());
}

// A value outside 1 to `most` is replaced, not clamped: with a most of 100, "500" gives the
// fallback.
int rounds_from_environment(const char* name, int fallback, int most) {
  const char* text = std::getenv(name);
  const int n = text ? std::atoi(text) : fallback;
  return n > 0 && n <= most ? n : fallback;
}

// Gives the first whole device second after `ms` from now, as local time and as the host clock's
// instant. At 12:00:00.3, 500 gives 12:00:01 but 800 gives 12:00:02.
StartInstant next_whole_second(int ms) {
  const std::int64_t offset =
      platform::notify::shared()->clock_offset().value_or(clk::Ticks{0}).count();
  const std::int64_t soon = clk::HostClock::now().time_since_epoch().count() + offset +
                            ms * clk::Ticks{std::chrono::milliseconds{1}}.count();
  const SYSTEMTIME start = clk::to_local(
      clk::DeviceTime{clk::Ticks{(soon / clk::Ticks{std::chrono::seconds{1}}.count() + 1) *
                                 clk::Ticks{std::chrono::seconds{1}}.count()}});
  return {start,
          clk::from_local(start).value_or(clk::DeviceTime{}).time_since_epoch().count() - offset};
}

// Expects one run for each of prefix0 to prefix(count-1) and fails the test for any other number.
// Three runs of one name add one to doubled, and runs with other arguments are ignored.
RunTally tally_runs(const Recorder& recorder, const std::string& prefix, int count) {
  std::map<std::string, int> fired;
  for (const auto& run : recorder.runs()) ++fired[run.argument];
  RunTally tally;
  for (int i = 0; i < count; ++i) {
    const std::string name = prefix + std::to_string(i);
    const int n = fired.count(name) ? fired[name] : 0;
    if (n == 0) ++tally.lost;
    if (n > 1) ++tally.doubled;
    EXPECT_EQ(n, 1) << name;
  }
  return tally;
}

long long handle_number(HANDLE h) {
  return static_cast<long long>(reinterpret_cast<std::uintptr_t>(h));
}

pid_t service_pid(const std::filesystem::path& folder) {
  const pid_t pid =
      static_cast<pid_t>(std::atol(read_file(folder / platform::notify::kServiceLockName).c_str()));
  // A missing or empty lock file reads as 0, which kill would take as the caller's own process
  // group.
  if (pid <= 1) return 0;
  const std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  // The pid may have passed to another program since it was written, so the command line must
  // match. Its arguments are separated by zero bytes, hence the explicit length: 16 + 1 + 5 = 22.
  return cmdline.find(std::string("morrowset-device\0serve", 22)) != std::string::npos ? pid : 0;
}

}  // namespace morrowset::test
