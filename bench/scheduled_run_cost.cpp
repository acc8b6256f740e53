// The scheduled run's own cost with 256 notifications in the database: wall time, CPU time and
// peak RSS of morrowset over 20 runs, beside a process of the same platform that only opens the
// database and a static program (bench/floor) that opens it as every open does (in the build the
// package ships, also that program linked as the package links its programs); and the shared
// objects mapped into a scheduled run, read from /proc while it waits for its command,
// with a screen there for the taking: none of them may be a toolkit's.
//   scheduled_run_cost [runs=20]
#include <cstring>
#include <set>

#include "bench/BenchSupport.h"
#include "platform/core/Clock.h"
#include "platform/core/Handles.h"

namespace {

using namespace bench;

constexpr int kNotifications = 256;

// The baseline: a process of the same platform that opens the device's database and exits.
int open_only() {
  const char* device = std::getenv("MORROWSET_DEVICE");
  return device != nullptr && platform::notify::Database::open(device) != nullptr ? 0 : 1;
}

// Started by a scheduled run as its command: copies the maps of the run (its parent, which
// waits for it) into $MORROWSET_DEVICE/maps.txt, after the name of the parent's executable.
int maps() {
  const std::string parent = "/proc/" + std::to_string(::getppid());
  std::error_code error;
  const fs::path exe = fs::read_symlink(parent + "/exe", error);
  std::ofstream out(std::string(std::getenv("MORROWSET_DEVICE")) + "/maps.txt");
  out << exe.string() << '\n' << read_file(parent + "/maps");
  return 0;
}

struct Figures {
  std::vector<double> wall, cpu, rss;
};

void add(Figures& f, const ProgramRun& o) {
  f.wall.push_back(o.wall_ms);
  f.cpu.push_back(o.cpu_ms);
  f.rss.push_back(static_cast<double>(o.max_rss_kb) / 1024.0);
}

void print(const char* who, const Figures& f) {
  std::printf(
      "%-22s wall %7.2f ms (max %7.2f)   cpu %7.2f ms (max %7.2f)   peak RSS %6.2f MiB (max "
      "%6.2f)\n",
      who, quantile(f.wall, 0.5), quantile(f.wall, 1), quantile(f.cpu, 0.5), quantile(f.cpu, 1),
      quantile(f.rss, 0.5), quantile(f.rss, 1));
}

// Removes every notification that is not one of the first `keep`: what a run re-armed.
void trim(std::size_t keep) {
  platform::notify::Database* db = platform::notify::shared();
  auto keys = db->keys();
  if (!keys) return;
  for (std::size_t i = keep; i < keys->size(); ++i) db->remove((*keys)[i]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "open-only") == 0) return open_only();
  if (argc == 2 && std::strcmp(argv[1], "maps") == 0) return maps();
  require_programs({"morrowset", "morrowset-device", "floor"});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;

  Device device(Device::Service::on_demand);
  const std::u16string morrowset_device = device_path(bin_dir() / "morrowset");
  const std::string morrowset = (bin_dir() / "morrowset").string();
  const std::string self = (bin_dir() / "scheduled_run_cost").string();

  // 256 of the program's own notifications, all still to come (a year ahead): each is read and
  // tested in full.
  SYSTEMTIME ahead =
      platform::core::to_local(platform::core::DeviceClock::now() + std::chrono::days{365});
  ahead.wHour = 7;
  ahead.wMinute = 30;
  ahead.wSecond = 0;
  ahead.wMilliseconds = 0;
  for (int i = 0; i < kNotifications; ++i) {
    const CScheduleEntry e = daily_entry(SCHED_ENABLED, static_cast<BYTE>(i % 24),
                                         static_cast<BYTE>(i % 60), u"\\bin\\true");
    register_notification(morrowset_device, arguments_of(e), ahead);
  }
  // Enabled without wake: re-arm, start \bin\true, clear; the run does not wait for it.
  const std::u16string arguments = arguments_of(daily_entry(SCHED_ENABLED, 7, 30, u"\\bin\\true"));
  const std::string argument = platform::core::to_host(arguments);

  const std::string file = (device.path() / platform::notify::kDatabaseName).string();
  Figures scheduled, baseline, floor, packaged;
  for (int i = 0; i < runs; ++i) {
    const ProgramRun run = run_program(morrowset, {argument});
    const ProgramRun open = run_program(self, {"open-only"});
    const ProgramRun bare = run_program(floor_program(), {"open", file});
    if (run.status != 0 || open.status != 0 || bare.status != 0) {
      std::fprintf(stderr, "a run failed (%d, %d, %d)\n", run.status, open.status, bare.status);
      return 1;
    }
    add(scheduled, run);
    add(baseline, open);
    add(floor, bare);
    if (kSharedRuntime) {
      const ProgramRun shared = run_program(whole_process_floor(), {"open", file});
      if (shared.status != 0) {
        std::fprintf(stderr, "a run failed (%d)\n", shared.status);
        return 1;
      }
      add(packaged, shared);
    }
    trim(kNotifications);
  }
  std::printf("%d runs each, %d notifications in the database; medians (and maxima)\n", runs,
              kNotifications);
  print("scheduled run", scheduled);
  print("open, same platform", baseline);
  print("open, static program", floor);
  if (kSharedRuntime) print("open, as packaged", packaged);
  std::printf("ratio of medians to the platform's open: wall %.2fx  cpu %.2fx  peak RSS %.2fx\n",
              quantile(scheduled.wall, 0.5) / quantile(baseline.wall, 0.5),
              quantile(scheduled.cpu, 0.5) / quantile(baseline.cpu, 0.5),
              quantile(scheduled.rss, 0.5) / quantile(baseline.rss, 0.5));
  std::printf("ratio of medians to a static program's open: wall %.2fx  cpu %.2fx  peak RSS %.2fx\n",
              quantile(scheduled.wall, 0.5) / quantile(floor.wall, 0.5),
              quantile(scheduled.cpu, 0.5) / quantile(floor.cpu, 0.5),
              quantile(scheduled.rss, 0.5) / quantile(floor.rss, 0.5));
  if (kSharedRuntime) {
    std::printf("ratio of medians to that program as packaged: wall %.2fx  cpu %.2fx\n",
                quantile(scheduled.wall, 0.5) / quantile(packaged.wall, 0.5),
                quantile(scheduled.cpu, 0.5) / quantile(packaged.cpu, 0.5));
  }

  // One run that wakes the device and waits for its command, which reads the run's maps. A
  // screen is there for it to take (Qt could draw off screen): a run that shows nothing still
  // maps no toolkit.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  tool({"power", "suspended"});
  const std::u16string probe = device_path(bin_dir() / "scheduled_run_cost") + u" maps";
  const ProgramRun waking =
      run_program(morrowset, {platform::core::to_host(arguments_of(daily_entry(
                                 SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND, 7, 30, probe)))});
  const std::string mapped = read_file(device.path() / "maps.txt");
  std::istringstream lines(mapped);
  std::string exe;
  std::getline(lines, exe);
  std::set<std::string> objects;
  for (std::string line; std::getline(lines, line);) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
      objects.insert(line.substr(slash));
    }
  }
  const char* gui[] = {"libQt",      "libgtk",        "libgdk",     "libX11", "libxcb",
                       "libwayland", "libtinfo",      "libGL",      "libEGL", "libSDL",
                       "libncurses", "libfontconfig", "libfreetype"};
  int guiMapped = 0;
  std::printf("shared objects mapped in a scheduled run (pid's exe %s, exit %d):\n", exe.c_str(),
              waking.status);
  for (const std::string& object : objects) {
    bool isGui = false;
    for (const char* g : gui) isGui = isGui || object.find(g) != std::string::npos;
    guiMapped += isGui ? 1 : 0;
    std::printf("  %s%s\n", object.c_str(), isGui ? "   <-- GUI" : "");
  }
  if (exe.find("morrowset") == std::string::npos) {
    std::printf("the maps were not read from a scheduled run\n");
    return 1;
  }
  std::printf("GUI libraries mapped: %d (with a screen available, QT_QPA_PLATFORM=%s)\n", guiMapped,
              std::getenv("QT_QPA_PLATFORM"));
  return 0;
}
