// What a user pays as the schedule grows: each figure is a whole process of the build's programs,
// timed and measured by bench/measure_child, with the other notifications stored in bulk first.
// The floors are bench/floor, linked as whole_process_floor says: static, or in the build the
// package ships as the package links its programs, beside it SQLite shared without the C++
// run-time and static.
//   registration   `morrowset-device add` with 0, 10,000 and 50,000 stored
//   list           `morrowset-device list --json` with 100 and 50,000 stored: wall and peak RSS
//   check          `morrowset-device check` (every page read) with 50,000 stored
//   scheduled run  one run of morrowset (enabled, no wake) with 256 of its own notifications,
//                  alone and with 50,000 others stored
//   cost_scale [runs=20]
#include <cstring>

#include "bench/BenchSupport.h"
#include "platform/client/ServiceNotify.h"
#include "platform/core/Clock.h"

namespace {

using namespace bench;
namespace clk = platform::core;

struct Figures {
  std::vector<double> wall, cpu, rss;
  void add(const ProgramRun& run) {
    if (run.status != 0) die("a measured run failed (" + std::to_string(run.status) + ")");
    wall.push_back(run.wall_ms);
    cpu.push_back(run.cpu_ms);
    rss.push_back(static_cast<double>(run.max_rss_kb) / 1024.0);
  }
  double wall_median() const { return quantile(wall, 0.5); }
  double rss_median() const { return quantile(rss, 0.5); }
};

void print(const std::string& who, const Figures& f) {
  std::printf("  %-40s wall %7.2f ms (%s)   cpu %7.2f ms   peak RSS %6.2f MiB (max %6.2f)\n",
              who.c_str(), f.wall_median(), tail(f.wall, 2).c_str(), quantile(f.cpu, 0.5),
              f.rss_median(), quantile(f.rss, 1));
}

const char* verdict(bool met) { return met ? "met" : "missed"; }

std::string tool_path() { return (bin_dir() / "morrowset-device").string(); }

// The floors of one job, each run interleaved with the measured program: the build's own, and in
// the shipped build beside it the program without the C++ run-time, and the static one.
struct Floors {
  Figures build, c_only, fixed;
  void add(const std::vector<std::string>& args) {
    build.add(run_program(whole_process_floor(), args));
    if (!kSharedRuntime) return;
    c_only.add(run_program((bin_dir() / "floor_shared").string(), args));
    fixed.add(run_program(floor_program(), args));
  }
};

Figures registrations(int stored, int runs, Floors* floor = nullptr) {
  Device device;
  store_in_bulk(device.path(), stored);
  const SYSTEMTIME at = clk::to_local(clk::DeviceClock::now() + std::chrono::days{400});
  char when[32];
  std::snprintf(when, sizeof when, "%04u-%02u-%02u 07:30", at.wYear, at.wMonth, at.wDay);
  Figures f;
  (void)tool({"add", "--application", "\\bin\\true", "--at", when});  // the service re-planned
  const std::string file = (device.path() / platform::notify::kDatabaseName).string();
  for (int i = 0; i < runs; ++i) {
    f.add(run_program(tool_path(), {"add", "--application", "\\bin\\true", "--at", when}));
    if (floor != nullptr) floor->add({"add", file});
  }
  return f;
}

Figures listings(int stored, int runs, Figures* check, Floors* floor = nullptr) {
  Device device;
  store_in_bulk(device.path(), stored);
  const std::string file = (device.path() / platform::notify::kDatabaseName).string();
  Figures f;
  for (int i = 0; i < runs; ++i) {
    f.add(run_program(tool_path(), {"list", "--json"}));
    if (floor != nullptr) floor->add({"list", file});
  }
  if (check != nullptr) {
    for (int i = 0; i < runs; ++i) check->add(run_program(tool_path(), {"check"}));
  }
  return f;
}

Figures scheduled_runs(int others, int runs, Floors* floor = nullptr) {
  Device device(Device::Service::OnDemand);
  const std::u16string morrowset_device = device_path(bin_dir() / "morrowset");
  SYSTEMTIME ahead = clk::to_local(clk::DeviceClock::now() + std::chrono::days{365});
  ahead.wHour = 7;
  ahead.wMinute = 30;
  ahead.wSecond = 0;
  ahead.wMilliseconds = 0;
  for (int i = 0; i < 256; ++i) {
    const CScheduleEntry e = daily_entry(SCHED_ENABLED, static_cast<BYTE>(i % 24),
                                         static_cast<BYTE>(i % 60), u"\\bin\\true");
    register_notification(morrowset_device, arguments_of(e), ahead);
  }
  store_in_bulk(device.path(), others);
  const std::string argument =
      platform::core::to_host(arguments_of(daily_entry(SCHED_ENABLED, 7, 30, u"\\bin\\true")));
  platform::notify::Database* db = platform::notify::shared();
  const auto before = db->keys();
  if (!before || before->empty()) die("cannot read the notifications");
  const std::int64_t last = before->back();
  Figures f;
  const std::string file = (device.path() / platform::notify::kDatabaseName).string();
  for (int i = 0; i < runs; ++i) {
    f.add(run_program((bin_dir() / "morrowset").string(), {argument}));
    if (floor != nullptr) floor->add({"run", file, "/bin/true"});
    // What the run re-armed goes, so every run meets the same database.
    if (const auto keys = db->keys()) {
      for (const std::int64_t key : *keys) {
        if (key > last && db->remove(key)) (void)platform::client::notify_of_change(*db);
      }
    }
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device", "measure_child", "floor"});
  if (kSharedRuntime) require_programs({"floor_shared", "floor_packaged"});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  if (runs <= 0) die("usage: cost_scale [runs]");

  std::printf("cost as the schedule grows, %d runs a row; medians (%s)\n", runs,
              runs >= 200 ? "and p99" : "and maxima");
  Floors add_floor, list_floor, run_floor;
  const Figures add0 = registrations(0, runs, &add_floor);
  const Figures add10k = registrations(10'000, runs);
  const Figures add50k = registrations(50'000, runs);
  print("add, 0 stored", add0);
  print("add, 10,000 stored", add10k);
  print("add, 50,000 stored", add50k);
  const double add_ratio = add50k.wall_median() / add0.wall_median();
  std::printf("  add at 50,000 / add at 0: %.2fx (goal: within 1.2x: %s)\n", add_ratio,
              verdict(add_ratio <= 1.2));

  Figures check;
  const Figures list100 = listings(100, runs, nullptr);
  const Figures list50k = listings(50'000, runs, &check, &list_floor);
  print("list --json, 100 stored", list100);
  print("list --json, 50,000 stored", list50k);
  const double rss_ratio = list50k.rss_median() / list100.rss_median();
  std::printf("  list peak RSS at 50,000 / at 100: %.2fx (goal: within 1.5x: %s)\n", rss_ratio,
              verdict(rss_ratio <= 1.5));
  print("check (every page), 50,000 stored", check);

  const Figures run256 = scheduled_runs(0, runs, &run_floor);
  const Figures run50k = scheduled_runs(50'000, runs);
  print("scheduled run, 256 own", run256);
  print("scheduled run, 256 own + 50,000 others", run50k);
  std::printf("  scheduled run with 50,000 others / alone: wall %.2fx, peak RSS %.2fx\n",
              run50k.wall_median() / run256.wall_median(),
              run50k.rss_median() / run256.rss_median());

  const std::string linkage = whole_process_floor_linkage();
  const auto print_floors = [&](const std::string& job, const Floors& f) {
    print("floor (" + linkage + "): " + job, f.build);
    if (!kSharedRuntime) return;
    print("floor (SQLite shared, no C++ run-time): " + job, f.c_only);
    print("floor (static): " + job, f.fixed);
  };
  print_floors("insert", add_floor);
  print_floors("listing at 50,000", list_floor);
  print_floors("run (read 256, two commits, spawn)", run_floor);
  table_row("one scheduled run, whole process",
            (linkage + ": read 256, 2 commits, spawn").c_str(), run_floor.build.wall_median(),
            run256.wall_median(), 1.5);
  table_row("add, whole process", (linkage + ": open, one insert").c_str(),
            add_floor.build.wall_median(), add0.wall_median(), 1.5);
  table_row("list --json at 50,000", (linkage + ": read and write each row").c_str(),
            list_floor.build.wall_median(), list50k.wall_median(), 1.5);
  return 0;
}
