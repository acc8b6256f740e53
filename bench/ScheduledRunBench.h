// What the scheduled-run benchmarks share: a throwaway device folder, running the build's
// programs, registering an entry for the built morrowset, and order statistics.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "notify.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/system/Paths.h"
#include "schedule/ScheduleEntry.h"
#include "windows.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

// The folder of this executable: the build's bin folder, where morrowset and the device tool are.
inline fs::path BinDir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// Exits with a clear line unless the build's morrowset and device tool lie beside this bench.
inline void RequirePrograms() {
  for (const char* program : {"morrowset", "morrowset-device"}) {
    if (!fs::exists(BinDir() / program)) {
      std::fprintf(stderr, "%s is not built beside this bench (%s); build it first\n", program,
                   BinDir().c_str());
      std::exit(1);
    }
  }
}

// A fresh device folder named by MORROWSET_DEVICE for this process and every child; removed,
// with its service stopped, on destruction.
class Device {
 public:
  Device() {
    std::string pattern = (fs::temp_directory_path() / "morrowset-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::exit(1);
    }
    m_path = pattern;
    ::setenv("MORROWSET_DEVICE", m_path.c_str(), 1);
    platform::notify::reset_shared();
  }
  ~Device() {
    Tool({"stop"});
    platform::notify::reset_shared();
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  const fs::path& path() const { return m_path; }

  // Runs morrowset-device with the arguments; its output, or exits the bench when it fails.
  std::string Tool(const std::vector<std::string>& args) const;

 private:
  fs::path m_path;
};

struct Outcome {
  int status = -1;
  double wallMs = 0;
  double cpuMs = 0;
  long maxRssKb = 0;
};

// Starts a program with the arguments, output to the files given (or /dev/null), and reaps it.
inline Outcome RunProgram(const std::string& program, std::vector<std::string> args,
                          const std::string& out = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv = {const_cast<char*>(program.c_str())};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  Outcome outcome;
  const auto begin = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status)) {
      outcome.status = WEXITSTATUS(status);
    }
    const auto end = std::chrono::steady_clock::now();
    outcome.wallMs = std::chrono::duration<double, std::milli>(end - begin).count();
    outcome.cpuMs = (static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3) +
                    (static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3);
    outcome.maxRssKb = usage.ru_maxrss;
  }
  posix_spawn_file_actions_destroy(&actions);
  return outcome;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string Device::Tool(const std::vector<std::string>& args) const {
  const fs::path out = m_path / "tool.out";
  const Outcome o = RunProgram((BinDir() / "morrowset-device").string(), args, out.string());
  if (o.status != 0) {
    std::fprintf(stderr, "morrowset-device failed (%d)\n", o.status);
    std::exit(1);
  }
  return ReadFile(out);
}

inline std::u16string DevicePath(const fs::path& host) {
  return platform::paths::to_device(host.string());
}

// The argument string of an entry for every day at hh:mm with the options and command given.
inline CScheduleEntry Entry(BYTE flags, BYTE hour, BYTE minute, const std::u16string& command) {
  CScheduleEntry entry;
  entry.m_days = 0xFF;
  entry.m_flags = static_cast<BYTE>(0x80 | flags);
  entry.m_hour = hour;
  entry.m_minute = minute;
  command.copy(entry.m_command, SCHED_COMMAND_SIZE - 1);
  return entry;
}

// Registers a notification that starts `application` with `arguments` at `start`.
inline HANDLE Register(const std::u16string& application, const std::u16string& arguments,
                       const SYSTEMTIME& start) {
  std::u16string app = application;
  std::u16string args = arguments;
  CE_NOTIFICATION_TRIGGER trigger = {};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = CNT_TIME;
  trigger.lpszApplication = app.data();
  trigger.lpszArguments = args.data();
  trigger.stStartTime = start;
  HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  if (h == nullptr) {
    std::fprintf(stderr, "cannot register a notification (error %u)\n", GetLastError());
    std::exit(1);
  }
  (void)CloseHandle(h);
  return h;
}

inline std::u16string ArgumentsOf(const CScheduleEntry& entry) {
  WCHAR buffer[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(buffer);
  return buffer;
}

// The q-quantile (0..1) by nearest rank.
inline double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t rank = static_cast<std::size_t>(q * static_cast<double>(values.size()) + 0.999999);
  rank = std::clamp<std::size_t>(rank, 1, values.size());
  return values[rank - 1];
}

}  // namespace bench
