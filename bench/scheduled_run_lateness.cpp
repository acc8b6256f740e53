// End-to-end lateness of a scheduled run: from an entry's start time to its command starting,
// through the device's service and morrowset, beside Debian's cron starting the same command.
// The command is stamp_start, which notes the instant it begins running.
//   scheduled_run_lateness [firings=30] [cron_samples=3]     (cron_samples 0 skips cron)
// The morrowset firings use the device clock, so they take about a second each; every cron
// sample takes a real minute. The bench installs cron with apt-get when it is missing, starts
// its daemon when none runs, and stops what it started.
#include <signal.h>

#include <cstring>

#include "ScheduledRunBench.h"
#include "platform/core/Clock.h"

namespace {

using namespace bench;
using platform::clock::kTicksPerMillisecond;
using platform::clock::kTicksPerSecond;

constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr std::int64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;

// The instants stamp_start wrote, one a line, as clock ticks (it writes Unix nanoseconds).
std::vector<std::int64_t> Recorded(const fs::path& file) {
  std::vector<std::int64_t> values;
  std::istringstream text(ReadFile(file));
  for (long long ns; text >> ns;) values.push_back(ns / 100 + platform::clock::kUnixEpochTicks);
  return values;
}

std::string Format(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

SYSTEMTIME Shift(const SYSTEMTIME& t, std::int64_t ticks) {
  return *platform::clock::from_ticks(*platform::clock::to_ticks(t) + ticks);
}

bool Same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return platform::clock::to_ticks(a) == platform::clock::to_ticks(b);
}

// True once the database holds exactly one notification: pending, at `start`.
bool OnlyPendingAt(const SYSTEMTIME& start) {
  platform::notify::Database* db = platform::notify::shared();
  if (db == nullptr) return false;
  auto all = db->all();
  return all && all->size() == 1 && (*all)[0].status == 0 && Same((*all)[0].start, start);
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void Print(const char* who, const std::vector<double>& ms) {
  std::printf("%-10s %3zu firings   median %9.2f ms   p99 %9.2f ms   max %9.2f ms\n", who,
              ms.size(), Quantile(ms, 0.5), Quantile(ms, 0.99), Quantile(ms, 1.0));
}

// Where the time of one firing goes, from the device's event log (device instants, ms after due):
// the service starts morrowset, morrowset has re-armed, morrowset starts the command.
struct Stages {
  std::vector<double> fired, reArmed, spawned;
};

void AddStages(Stages& stages, std::int64_t dueDevice, std::int64_t afterId) {
  auto records = platform::notify::shared()->log_after(afterId);
  if (!records) return;
  double fired = -1, reArmed = -1, spawned = -1;
  for (const auto& r : *records) {
    const double at =
        static_cast<double>(r.at - dueDevice) / static_cast<double>(kTicksPerMillisecond);
    if (r.kind == "start" && r.fields.find("\"due\"") != std::string::npos && fired < 0) fired = at;
    if (r.kind == "register" && reArmed < 0) reArmed = at;
    if (r.kind == "process" && spawned < 0)
      spawned = at;
  }
  stages.fired.push_back(fired);
  stages.reArmed.push_back(reArmed);
  stages.spawned.push_back(spawned);
}

std::int64_t LastLogId() {
  auto records = platform::notify::shared()->log_after(0);
  return records && !records->empty() ? records->back().id : 0;
}

Stages g_stages;

std::vector<double> MorrowsetFirings(int firings) {
  Device device;
  const fs::path starts = device.path() / "morrowset.txt";
  // The stamp file is named by its host path: a backslash in the arguments would leave the
  // command without a separator.
  const std::u16string command =
      DevicePath(BinDir() / "stamp_start") + u" " + platform::text::to_device(starts.string());
  // Enabled, no wake: the path a plain entry takes.
  const CScheduleEntry entry = Entry(SCHED_ENABLED, 7, 30, command);
  SYSTEMTIME start = {2030, 1, 0, 7, 7, 30, 0, 0};
  Register(DevicePath(BinDir() / "morrowset"), ArgumentsOf(entry), start);

  std::vector<double> lateness;
  for (int i = 0; i < firings; ++i) {
    device.Tool({"clock", "set", Format(Shift(start, -kTicksPerSecond))});
    const std::int64_t logMark = LastLogId();
    auto offset = platform::notify::shared()->clock_offset();
    if (!offset) {
      std::fprintf(stderr, "cannot read the device clock\n");
      std::exit(1);
    }
    // The host instant at which the device clock shows the start time.
    const std::int64_t due = *platform::clock::from_local(start) - *offset;
    const SYSTEMTIME next = Shift(start, kTicksPerDay);
    const bool done = WaitFor(
        [&] {
          return Recorded(starts).size() == static_cast<std::size_t>(i + 1) && OnlyPendingAt(next);
        },
        std::chrono::seconds(30));
    if (!done) {
      std::fprintf(stderr, "firing %d did not complete\n%s", i + 1, device.Tool({"log"}).c_str());
      std::exit(1);
    }
    lateness.push_back(static_cast<double>(Recorded(starts).back() - due) /
                       static_cast<double>(kTicksPerMillisecond));
    AddStages(g_stages, *platform::clock::from_local(start), logMark);
    start = next;
  }
  return lateness;
}

bool CronRunning() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string comm = ReadFile(entry.path() / "comm");
    if (comm == "cron\n") return true;
  }
  return false;
}

std::vector<double> CronFirings(int samples) {
  const fs::path daemon = "/usr/sbin/cron";
  if (!fs::exists(daemon)) {
    std::printf("installing cron with apt-get ...\n");
    std::fflush(stdout);
    if (std::system("DEBIAN_FRONTEND=noninteractive apt-get install -y -qq cron >/dev/null") != 0 ||
        !fs::exists(daemon)) {
      std::fprintf(stderr, "cron could not be installed; skipping it\n");
      return {};
    }
  }
  Device device;
  const fs::path table = "/etc/cron.d/morrowset-bench";
  {
    std::ofstream out(table);
    out << "* * * * * root " << (BinDir() / "stamp_start").string() << ' '
        << (device.path() / "cron.txt").string() << '\n';
  }
  fs::permissions(table, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  pid_t started = 0;
  if (!CronRunning()) {
    char name[] = "cron";
    char foreground[] = "-f";
    char* argv[] = {name, foreground, nullptr};
    if (posix_spawn(&started, daemon.c_str(), nullptr, nullptr, argv, environ) != 0) {
      std::fprintf(stderr, "cannot start cron\n");
      fs::remove(table);
      return {};
    }
  }
  std::printf("waiting for %d cron firings (one a minute) ...\n", samples);
  std::fflush(stdout);
  const fs::path file = device.path() / "cron.txt";
  WaitFor([&] { return Recorded(file).size() >= static_cast<std::size_t>(samples); },
          std::chrono::minutes(samples + 2));
  if (started > 0) {
    ::kill(started, SIGTERM);
    int status = 0;
    ::waitpid(started, &status, 0);
  }
  fs::remove(table);
  std::vector<double> lateness;
  for (std::int64_t t : Recorded(file)) {
    lateness.push_back(static_cast<double>(t % kTicksPerMinute) /
                       static_cast<double>(kTicksPerMillisecond));
  }
  return lateness;
}

}  // namespace

int main(int argc, char** argv) {
  RequirePrograms();
  if (!fs::exists(BinDir() / "stamp_start")) {
    std::fprintf(stderr, "stamp_start is not built beside this bench; build it first\n");
    return 1;
  }
  const int firings = argc > 1 ? std::atoi(argv[1]) : 30;
  const int cronSamples = argc > 2 ? std::atoi(argv[2]) : 3;

  const std::vector<double> ours = MorrowsetFirings(firings);
  const std::vector<double> cron =
      cronSamples > 0 ? CronFirings(cronSamples) : std::vector<double>{};
  std::printf("lateness from the start time to the entry's command starting\n");
  Print("morrowset", ours);
  std::printf(
      "  of which (medians, ms after the start time, from the device log): service "
      "starts morrowset %.2f, re-armed %.2f, command spawned %.2f\n",
      Quantile(g_stages.fired, 0.5), Quantile(g_stages.reArmed, 0.5),
      Quantile(g_stages.spawned, 0.5));
  if (!cron.empty()) {
    Print("cron", cron);
    std::printf(
        "cron is %.0fx later at the median (goal: morrowset median < 5 ms, p99 < 20 ms, "
        ">= 100x less late than cron)\n",
        Quantile(cron, 0.5) / Quantile(ours, 0.5));
  }
  return 0;
}
