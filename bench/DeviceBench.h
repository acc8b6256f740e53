// What the device service's benchmarks share: a throwaway device folder with its service,
// running the device tool, the service's pid, and order statistics.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"

extern char** environ;

namespace device_bench {

namespace fs = std::filesystem;

inline fs::path bin_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

[[noreturn]] inline void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s\n", what.c_str());
  std::exit(1);
}

// Runs morrowset-device from this build with the arguments (its output to /dev/null) and waits
// for it; its exit status.
inline int tool(const std::vector<std::string>& arguments) {
  const std::string program = (bin_dir() / "morrowset-device").string();
  std::vector<std::string> args{program};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) die("cannot run " + program);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// A fresh device folder named by MORROWSET_DEVICE for this process and its children, with its
// service running; stopped and removed on destruction. $TMPDIR chooses the file system.
class Device {
 public:
  Device() {
    std::string pattern = (fs::temp_directory_path() / "morrowset-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) die("cannot create a device folder");
    m_path = pattern;
    ::setenv("MORROWSET_DEVICE", m_path.c_str(), 1);
    platform::notify::reset_shared();
    platform::device::install_device_clock();
    if (tool({"start"}) != 0) die("the service did not start");
  }
  ~Device() {
    (void)tool({"stop"});
    platform::notify::reset_shared();
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const fs::path& path() const { return m_path; }

  pid_t service_pid() const {
    std::ifstream in(m_path / platform::device::kServiceLockName);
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
      case 0xEF53:
        return "ext4";
      case 0x01021994:
        return "tmpfs";
      case 0x9123683E:
        return "btrfs";
      case 0x58465342:
        return "xfs";
      case 0x794C7630:
        return "overlayfs";
      default:
        return "other";
    }
  }

 private:
  fs::path m_path;
};

// The q-quantile (0..1) by nearest rank; 0 for no samples.
inline double quantile(std::vector<double> samples, double q) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(samples.size())));
  return samples[std::min(samples.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace device_bench
