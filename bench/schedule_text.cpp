// The schedule as text, as whole processes with 256 entries stored: `morrowset --import` of a
// file whose every command differs from the stored ones (256 notifications out, 256 in, one
// transaction), of the same file again (every notification kept), and `morrowset --export`;
// beside them, interleaved, the static floor program opening the database and writing every
// notification as a line (bench/floor: `floor list`, what an export must at least do). Wall
// time, CPU time and peak RSS, medians and maxima, and the ratios of the medians to the floor.
//   schedule_text [runs=20]
#include <cstring>

#include "bench/BenchSupport.h"

namespace {

using namespace bench;

constexpr int kEntries = 256;

struct Figures {
  std::vector<double> wall, cpu, rss;
};

void add(Figures& f, const ProgramRun& o) {
  if (o.status != 0) die("a run failed with status " + std::to_string(o.status));
  f.wall.push_back(o.wall_ms);
  f.cpu.push_back(o.cpu_ms);
  f.rss.push_back(static_cast<double>(o.max_rss_kb) / 1024.0);
}

void print(const char* who, const Figures& f, const Figures& floor) {
  std::printf(
      "%-24s wall %7.2f ms (max %7.2f)  cpu %7.2f ms  peak RSS %6.2f MiB   x%.2f wall, x%.2f "
      "RSS of the floor\n",
      who, quantile(f.wall, 0.5), quantile(f.wall, 1), quantile(f.cpu, 0.5), quantile(f.rss, 0.5),
      quantile(f.wall, 0.5) / quantile(floor.wall, 0.5),
      quantile(f.rss, 0.5) / quantile(floor.rss, 0.5));
}

// 256 daily entries of one generation of commands.
fs::path write_generation(const fs::path& folder, int generation) {
  const fs::path file = folder / ("generation-" + std::to_string(generation));
  std::ofstream out(file);
  for (int i = 0; i < kEntries; ++i) {
    char time[8];
    std::snprintf(time, sizeof time, "%02d:%02d", i % 24, i % 60);
    out << "Mon-Sun " << time << " enabled /usr/bin/generation-" << generation << " --entry " << i
        << '\n';
  }
  return file;
}

}  // namespace

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device", "floor"});
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;

  Device device;
  // Eleven minutes before the first of the entries is due: the service fires none meanwhile.
  tool({"clock", "set", "2030-01-09 12:00:30"});
  const fs::path files[2] = {write_generation(device.path(), 0),
                             write_generation(device.path(), 1)};
  const std::string morrowset = (bin_dir() / "morrowset").string();
  const std::string database = (device.path() / platform::notify::kDatabaseName).string();
  Figures first;
  add(first, run_program(morrowset, {"--import", files[0].string()}));

  Figures changed, unchanged, exported, floor;
  for (int i = 0; i < runs; ++i) {
    const std::string file = files[(i + 1) % 2].string();
    add(changed, run_program(morrowset, {"--import", file}));
    add(unchanged, run_program(morrowset, {"--import", file}));
    add(exported, run_program(morrowset, {"--export"}));
    add(floor, run_program(floor_program(), {"list", database}));
  }
  std::printf("%d runs each, %d entries stored, on %s; medians (and maxima)\n", runs, kEntries,
              device.file_system().c_str());
  print("import, every one new", changed, floor);
  print("import, the same again", unchanged, floor);
  print("export", exported, floor);
  print("floor: list, static", floor, floor);
  return 0;
}
