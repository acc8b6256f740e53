// What every benchmark shares: a throwaway device folder, running the build's programs,
// registering notifications, waiting for a condition, and the one quantile rule of the figures.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "platform/system/Paths.h"
#include "schedule/ScheduleEntry.h"
#include "windows.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// Ends the bench with one line on stderr.
[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// The folder of this executable: the build's bin folder, where morrowset and the device tool are.
inline fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Ends the bench with a clear line unless each program is built beside it.
inline void require_programs(std::initializer_list<const char*> programs) {
  for (const char* program : programs) {
    if (!fs::exists(bin_dir() / program)) {
      die(std::string(program) + " is not built beside this bench (" + bin_dir().string() +
          "); build it first");
    }
  }
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Polls `done` every 10 ms until it holds or `limit` passes; true once it held.
template <typename Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The q-quantile (q in 0..1) by nearest rank: the smallest sample that at least q of the samples
// do not exceed, so 0.5 is the lower median of an even count and 1 the maximum; 0 for none.
inline double quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // The tolerance keeps q * n that should be whole (0.99 * 100) from rounding up a rank.
  const double rank = std::ceil(q * static_cast<double>(samples.size()) - 1e-9);
  const auto index = static_cast<std::size_t>(std::max(rank, 1.0)) - 1;
  return samples[std::min(samples.size() - 1, index)];
}

// The tail figure of a series: its p99 once there are 200 samples or more (fewer cannot show
// one), else its maximum, called that. Prints as "p99 <x>" or "max <x>", x with `digits`.
inline std::string tail(const std::vector<double>& samples, int digits = 3) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %.*f", samples.size() >= 200 ? "p99" : "max", digits,
                quantile(samples, samples.size() >= 200 ? 0.99 : 1.0));
  return text;
}

struct ProgramRun {
  int status = -1;  // the exit status; -1 when it did not start or did not exit
  double wall_ms = 0;
  double cpu_ms = 0;
  long max_rss_kb = 0;  // the program's own peak, not one inherited from this process
};

// An unlinked temporary file, for a child's output that nobody reads while it runs.
inline int scratch_file() {
  std::string name = (fs::temp_directory_path() / "morrowset-bench-XXXXXX").string();
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) die("cannot make a scratch file");
  ::unlink(name.c_str());
  return fd;
}

inline std::string file_text(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  for (off_t at = 0; (n = ::pread(fd, buffer, sizeof buffer, at)) > 0; at += n) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs a program with the arguments (bytes as they are), stdout to `out_fd` (or /dev/null when
// negative), through bench/measure_child, which forks and execs it and reports its wall time,
// CPU time and peak RSS. A child started from this process directly would report at least this
// process's peak RSS, whatever it used itself.
inline ProgramRun run_program_to(const std::string& program, std::vector<std::string> args,
                                 int out_fd) {
  const std::string launcher = (bin_dir() / "measure_child").string();
  const int result_fd = scratch_file();
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) die("cannot prepare to run " + program);
  const int set_up =
      (out_fd >= 0 ? ::posix_spawn_file_actions_adddup2(&actions, out_fd, 1)
                   : ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0)) |
      ::posix_spawn_file_actions_adddup2(&actions, result_fd, 3);
  if (set_up != 0) die("cannot prepare to run " + program);
  std::vector<char*> argv = {const_cast<char*>(launcher.c_str()),
                             const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawn(&pid, launcher.c_str(), &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) die("cannot run " + launcher + ": " + std::strerror(spawned));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ProgramRun run;
  long long wall_ns = 0, cpu_us = 0;
  const std::string result = file_text(result_fd);
  ::close(result_fd);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      std::sscanf(result.c_str(), "%d %lld %lld %ld", &run.status, &wall_ns, &cpu_us,
                  &run.max_rss_kb) != 4) {
    die("measure_child could not run " + program);
  }
  run.wall_ms = static_cast<double>(wall_ns) / 1e6;
  run.cpu_ms = static_cast<double>(cpu_us) / 1e3;
  return run;
}

// run_program_to with stdout to /dev/null.
inline ProgramRun run_program(const std::string& program, std::vector<std::string> args) {
  return run_program_to(program, std::move(args), -1);
}

// The static floor program beside this bench (bench/floor.cpp).
inline std::string floor_program() { return (bin_dir() / "floor").string(); }

// The floor of a whole process of the build's programs, and how it is linked. The default build
// links SQLite and the C++ run-time into the programs and is held against the static floor. The
// build the package ships links both shared, as Debian's policy has a package use the system's
// copies so that their security updates reach it: a package's program doing the job could not be
// static either, so that build is held against the floor linked as the package links its programs
// (bench/CMakeLists.txt), with the floors linked otherwise printed beside it.
#ifdef MORROWSET_SHARED_RUNTIME
inline constexpr bool kSharedRuntime = MORROWSET_SHARED_RUNTIME != 0;
#else
inline constexpr bool kSharedRuntime = false;
#endif
inline std::string whole_process_floor() {
  return kSharedRuntime ? (bin_dir() / "floor_packaged").string() : floor_program();
}
inline const char* whole_process_floor_linkage() {
  return kSharedRuntime ? "as packaged, SQLite and C++ run-time shared" : "static";
}

// One row of script/bench's table: the job, its floor (what the fastest path here costs, and
// what that path is) and what it costs now, in ms, and the goal as a ratio to the floor. A line
// of its own form, which script/bench collects from every bench into the table.
inline void table_row(const char* job, const char* floor_is, double floor_ms, double now_ms,
                      double goal_ratio) {
  std::printf("row\t%s\t%s\t%.3f\t%.3f\t%.2f\n", job, floor_is, floor_ms, now_ms, goal_ratio);
}

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the build's morrowset-device with the arguments and waits for it, collecting its stdout.
inline ToolRun run_tool(const std::vector<std::string>& arguments) {
  // Its output goes to an unlinked file: a pipe would need a reader while it runs.
  const int fd = scratch_file();
  ToolRun result;
  result.status = run_program_to((bin_dir() / "morrowset-device").string(), arguments, fd).status;
  result.out = file_text(fd);
  ::close(fd);
  return result;
}

// run_tool that ends the bench when the tool fails; its stdout.
inline std::string tool(const std::vector<std::string>& arguments) {
  ToolRun run = run_tool(arguments);
  if (run.status != 0) {
    std::string command = "morrowset-device";
    for (const std::string& a : arguments) command += " " + a;
    die(command + " failed (" + std::to_string(run.status) + ")");
  }
  return std::move(run.out);
}

// A fresh device folder under $TMPDIR (its file system sets the cost of fsync), named by
// MORROWSET_DEVICE for this process and every child, with this process on its device clock.
// With Service::Started its service is started at once; with Service::OnDemand the first
// registration starts it. On destruction the service is stopped and the folder removed.
class Device {
 public:
  enum class Service { Started, OnDemand };

  explicit Device(Service service = Service::Started) {
    std::string pattern = (fs::temp_directory_path() / "morrowset-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a device folder");
    m_path = pattern;
    if (const char* before = std::getenv("MORROWSET_DEVICE")) m_before = before;
    ::setenv("MORROWSET_DEVICE", m_path.c_str(), 1);
    platform::notify::reset_shared();
    platform::notify::install_device_clock();
    if (service == Service::Started) (void)tool({"start"});
  }
  // A device made while another is in use (two folders side by side) hands the process back to
  // the one before it; each stops its own service, whichever folder is in use by then.
  ~Device() {
    ::setenv("MORROWSET_DEVICE", m_path.c_str(), 1);
    (void)run_tool({"stop"});
    // A scheduled run the service started may still be under way; once the folder is gone its
    // next call would make a fresh one and start a service there, left idle after the bench.
    if (wait_for_own_programs()) (void)run_tool({"stop"});
    if (m_before) {
      ::setenv("MORROWSET_DEVICE", m_before->c_str(), 1);
    } else {
      ::unsetenv("MORROWSET_DEVICE");
    }
    platform::notify::reset_shared();
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const fs::path& path() const { return m_path; }

  // The running service's pid, from its lock file; ends the bench when none runs.
  pid_t service_pid() const {
    std::ifstream in(m_path / platform::notify::kServiceLockName);
    long pid = 0;
    in >> pid;
    if (pid <= 0) die("no service pid");
    return static_cast<pid_t>(pid);
  }

  // "ext4", "tmpfs", ...: fsync costs depend on it.
  std::string file_system() const {
    struct statfs info {};
    if (::statfs(m_path.c_str(), &info) != 0) return "unknown";
    switch (static_cast<unsigned long>(info.f_type)) {
      case 0xEF53: return "ext4";
      case 0x01021994: return "tmpfs";
      case 0x9123683E: return "btrfs";
      case 0x58465342: return "xfs";
      case 0x794C7630: return "overlayfs";
      default: return "other";
    }
  }

 private:
  // Waits up to 10 s for every other process started with MORROWSET_DEVICE naming this folder
  // to end, then kills what is left. Whether there was any.
  bool wait_for_own_programs() const {
    const std::string entry = "MORROWSET_DEVICE=" + m_path.string();
    const auto own = [&] {
      std::vector<pid_t> found;
      std::error_code error;
      for (const auto& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        if (pid == ::getpid()) continue;
        std::ifstream in(process.path() / "environ", std::ios::binary);
        std::string variable;
        while (std::getline(in, variable, '\0')) {
          if (variable == entry) {
            found.push_back(pid);
            break;
          }
        }
      }
      return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<pid_t> left = own();
    const bool any = !left.empty();
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      left = own();
    }
    for (const pid_t pid : left) (void)::kill(pid, SIGKILL);
    return any;
  }

  fs::path m_path;
  std::optional<std::string> m_before;  // MORROWSET_DEVICE before this device took it
};

// Stores `count` notifications of another program in the folder's database in one transaction,
// as SQLite's own shell would, nobody told: starting three years ahead (after anything a bench
// fires), a second apart, each with an argument string.
inline void store_in_bulk(const fs::path& folder, int count) {
  if (count == 0) return;
  namespace clk = platform::core;
  sqlite3* db = nullptr;
  const fs::path file = folder / platform::notify::kDatabaseName;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    die("cannot open " + file.string());
  }
  sqlite3_busy_timeout(db, 30'000);
  const char* sql =
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
      "INSERT INTO notification (registration, type, event, application, arguments, start_ticks) "
      "SELECT (SELECT coalesce(max(registration), 0) FROM notification) + i, 2, 0, ?2, ?3, "
      "?4 + i * 10000000 FROM n";
  sqlite3_stmt* s = nullptr;
  const std::u16string application = u"\\usr\\bin\\other-program";
  const std::u16string arguments = u"--remind \"a line of text that a program might keep\"";
  const std::int64_t ahead =
      (clk::DeviceClock::now() + std::chrono::days{3 * 365}).time_since_epoch().count();
  if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    die(std::string("cannot store in bulk: ") + sqlite3_errmsg(db));
  }
  sqlite3_bind_int(s, 1, count);
  sqlite3_bind_blob(s, 2, application.data(), static_cast<int>(application.size() * 2),
                    SQLITE_STATIC);
  sqlite3_bind_blob(s, 3, arguments.data(), static_cast<int>(arguments.size() * 2), SQLITE_STATIC);
  sqlite3_bind_int64(s, 4, ahead);
  if (sqlite3_step(s) != SQLITE_DONE || sqlite3_finalize(s) != SQLITE_OK ||
      sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
    die(std::string("cannot store in bulk: ") + sqlite3_errmsg(db));
  }
  sqlite3_close(db);
}

inline std::u16string device_path(const fs::path& host) {
  return platform::system::to_device(host.string());
}

// A CNT_TIME trigger that starts `application` with `arguments` at `start`; it points into the
// strings, which must outlive it.
inline CE_NOTIFICATION_TRIGGER time_trigger(const std::u16string& application,
                                            const std::u16string& arguments,
                                            const SYSTEMTIME& start) {
  CE_NOTIFICATION_TRIGGER trigger{};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = CNT_TIME;
  // The call only reads the strings; the record's fields are not const only by its old shape.
  trigger.lpszApplication = const_cast<WCHAR*>(application.c_str());
  trigger.lpszArguments = const_cast<WCHAR*>(arguments.c_str());
  trigger.stStartTime = start;
  return trigger;
}

// Registers such a notification; ends the bench when it is refused.
inline HANDLE register_notification(const std::u16string& application,
                                    const std::u16string& arguments, const SYSTEMTIME& start) {
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, arguments, start);
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  if (h == nullptr) {
    die("cannot register a notification (error " + std::to_string(GetLastError()) + ")");
  }
  return h;
}

// An entry for every day at hh:mm with the options and command given.
inline CScheduleEntry daily_entry(BYTE flags, BYTE hour, BYTE minute,
                                  const std::u16string& command) {
  CScheduleEntry entry;
  entry.m_days = 0xFF;
  entry.m_flags = static_cast<BYTE>(0x80 | flags);
  entry.m_hour = hour;
  entry.m_minute = minute;
  command.copy(entry.m_command, SCHED_COMMAND_SIZE - 1);
  return entry;
}

// The entry's argument string, as its notification carries it.
inline std::u16string arguments_of(const CScheduleEntry& entry) {
  WCHAR buffer[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(buffer);
  return buffer;
}

}  // namespace bench
