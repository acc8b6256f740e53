// The scheduled run's own cost with 256 notifications in the database: wall time, CPU time and
// peak RSS of morrowset over 20 runs, beside a process that only opens the database; and the
// shared objects mapped into a scheduled run, read from /proc while it waits for its command.
//   scheduled_run_cost [runs=20]
#include <cstring>
#include <set>

#include "ScheduledRunBench.h"
#include "platform/core/Clock.h"
#include "platform/core/Handles.h"

namespace {

using namespace bench;

constexpr int kNotifications = 256;

// The baseline: a process of the same platform that opens the device's database and exits.
int OpenOnly() {
  const char* device = std::getenv("MORROWSET_DEVICE");
  return device != nullptr && platform::notify::Database::open(device) != nullptr ? 0 : 1;
}

// Started by a scheduled run as its command: copies the maps of the run (its parent, which
// waits for it) into $MORROWSET_DEVICE/maps.txt, after the name of the parent's executable.
int Maps() {
  const std::string parent = "/proc/" + std::to_string(::getppid());
  std::error_code error;
  const fs::path exe = fs::read_symlink(parent + "/exe", error);
  std::ofstream out(std::string(std::getenv("MORROWSET_DEVICE")) + "/maps.txt");
  out << exe.string() << '\n' << ReadFile(parent + "/maps");
  return 0;
}

struct Figures {
  std::vector<double> wall, cpu, rss;
};

void Add(Figures& f, const Outcome& o) {
  f.wall.push_back(o.wallMs);
  f.cpu.push_back(o.cpuMs);
  f.rss.push_back(static_cast<double>(o.maxRssKb) / 1024.0);
}

void Print(const char* who, const Figures& f) {
  std::printf(
      "%-22s wall %7.2f ms (max %7.2f)   cpu %7.2f ms (max %7.2f)   peak RSS %6.2f MiB (max "
      "%6.2f)\n",
      who, Quantile(f.wall, 0.5), Quantile(f.wall, 1), Quantile(f.cpu, 0.5), Quantile(f.cpu, 1),
      Quantile(f.rss, 0.5), Quantile(f.rss, 1));
}

// Removes every notification that is not one of the first `keep`: what a run re-armed.
void Trim(std::size_t keep) {
  platform::notify::Database* db = platform::notify::shared();
  auto keys = db->keys();
  if (!keys) return;
  for (std::size_t i = keep; i < keys->size(); ++i) db->remove((*keys)[i]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "open-only") == 0) return OpenOnly();
  if (argc == 2 && std::strcmp(argv[1], "maps") == 0) return Maps();
  RequirePrograms();
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;

  Device device;
  const std::u16string morrowsetDevice = DevicePath(BinDir() / "morrowset");
  const std::string morrowset = (BinDir() / "morrowset").string();
  const std::string self = (BinDir() / "scheduled_run_cost").string();

  // 256 of the program's own notifications, all still to come: each is read and tested in full.
  for (int i = 0; i < kNotifications; ++i) {
    const CScheduleEntry e =
        Entry(SCHED_ENABLED, static_cast<BYTE>(i % 24), static_cast<BYTE>(i % 60), u"\\bin\\true");
    Register(morrowsetDevice, ArgumentsOf(e), SYSTEMTIME{2030, 1, 0, 7, 7, 30, 0, 0});
  }
  // Enabled without wake: re-arm, start \bin\true, clear; the run does not wait for it.
  const std::u16string arguments = ArgumentsOf(Entry(SCHED_ENABLED, 7, 30, u"\\bin\\true"));
  const std::string argument = platform::text::to_host(arguments);

  Figures scheduled, baseline;
  for (int i = 0; i < runs; ++i) {
    const Outcome run = RunProgram(morrowset, {argument});
    const Outcome open = RunProgram(self, {"open-only"});
    if (run.status != 0 || open.status != 0) {
      std::fprintf(stderr, "a run failed (%d, %d)\n", run.status, open.status);
      return 1;
    }
    Add(scheduled, run);
    Add(baseline, open);
    Trim(kNotifications);
  }
  std::printf("%d runs each, %d notifications in the database; medians (and maxima)\n", runs,
              kNotifications);
  Print("scheduled run", scheduled);
  Print("open the database only", baseline);
  std::printf("ratio of medians: wall %.2fx  cpu %.2fx  peak RSS %.2fx (goal: within 3x)\n",
              Quantile(scheduled.wall, 0.5) / Quantile(baseline.wall, 0.5),
              Quantile(scheduled.cpu, 0.5) / Quantile(baseline.cpu, 0.5),
              Quantile(scheduled.rss, 0.5) / Quantile(baseline.rss, 0.5));

  // One run that wakes the device and waits for its command, which reads the run's maps.
  device.Tool({"power", "suspended"});
  const std::u16string probe = DevicePath(BinDir() / "scheduled_run_cost") + u" maps";
  const Outcome waking =
      RunProgram(morrowset, {platform::text::to_host(ArgumentsOf(
                                Entry(SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND, 7, 30, probe)))});
  const std::string maps = ReadFile(device.path() / "maps.txt");
  std::istringstream lines(maps);
  std::string exe;
  std::getline(lines, exe);
  std::set<std::string> objects;
  for (std::string line; std::getline(lines, line);) {
    const auto slash = line.find('/');
    if (slash != std::string::npos && line.find(".so", slash) != std::string::npos) {
      objects.insert(line.substr(slash));
    }
  }
  const char* gui[] = {"libQt", "libgtk", "libgdk", "libX11", "libxcb", "libwayland", "libtinfo",
                       "libGL", "libEGL", "libSDL", "libncurses", "libfontconfig", "libfreetype"};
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
  std::printf("GUI libraries mapped: %d\n", guiMapped);
  return 0;
}
