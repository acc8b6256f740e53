// End-to-end lateness of a scheduled run: from an entry's start time to its command starting,
// through the device's service and morrowset, beside Debian's cron starting the same command.
// The command is stamp_start, which notes the instant it begins running.
//   scheduled_run_lateness [firings=30] [cron_samples=3]     (cron_samples 0 skips cron)
// The morrowset firings use the device clock, so they take about a second each; every cron
// sample takes a real minute. cron comes from script/bootstrap; without it the bench says so and
// skips the comparison. It starts cron's daemon when none runs, and stops what it started.
#include <signal.h>

#include <cstring>

#include "bench/BenchSupport.h"
#include "platform/core/Clock.h"

namespace {

using namespace bench;
using platform::clock::kTicksPerMillisecond;
using platform::clock::kTicksPerSecond;

constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr std::int64_t kTicksPerDay = 24 * 60 * kTicksPerMinute;

// The instants stamp_start wrote, one a line, as clock ticks (it writes Unix nanoseconds).
std::vector<std::int64_t> recorded(const fs::path& file) {
  std::vector<std::int64_t> values;
  std::istringstream text(read_file(file));
  for (long long ns; text >> ns;) values.push_back(ns / 100 + platform::clock::kUnixEpochTicks);
  return values;
}

std::string format(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

SYSTEMTIME shift(const SYSTEMTIME& t, std::int64_t ticks) {
  return *platform::clock::from_ticks(*platform::clock::to_ticks(t) + ticks);
}

bool same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return platform::clock::to_ticks(a) == platform::clock::to_ticks(b);
}

// True once the database holds exactly one notification: pending, at `start`.
bool only_pending_at(const SYSTEMTIME& start) {
  platform::notify::Database* db = platform::notify::shared();
  if (db == nullptr) return false;
  auto all = db->all();
  return all && all->size() == 1 && (*all)[0].status == 0 && same((*all)[0].start, start);
}

void print(const char* who, const std::vector<double>& ms) {
  std::printf("%-10s %3zu firings   median %9.2f ms   p99 %9.2f ms   max %9.2f ms\n", who,
              ms.size(), quantile(ms, 0.5), quantile(ms, 0.99), quantile(ms, 1.0));
}

// Where the time of one firing goes, from the device's event log (device instants, ms after due):
// the service starts morrowset, morrowset has re-armed, morrowset starts the command.
struct Stages {
  std::vector<double> fired, re_armed, spawned;
};

void add_stages(Stages& stages, std::int64_t due_device, std::int64_t after_id) {
  auto records = platform::notify::shared()->log_after(after_id);
  if (!records) return;
  double fired = -1, re_armed = -1, spawned = -1;
  for (const auto& r : *records) {
    const double at =
        static_cast<double>(r.at - due_device) / static_cast<double>(kTicksPerMillisecond);
    if (r.kind == "start" && r.fields.find("\"due\"") != std::string::npos && fired < 0) fired = at;
    if (r.kind == "register" && re_armed < 0) re_armed = at;
    if (r.kind == "process" && spawned < 0) spawned = at;
  }
  stages.fired.push_back(fired);
  stages.re_armed.push_back(re_armed);
  stages.spawned.push_back(spawned);
}

std::int64_t last_log_id() {
  auto records = platform::notify::shared()->log_after(0);
  return records && !records->empty() ? records->back().id : 0;
}

Stages g_stages;

std::vector<double> morrowset_firings(int firings) {
  Device device(Device::Service::on_demand);
  const fs::path starts = device.path() / "morrowset.txt";
  // The stamp file is named by its host path: a backslash in the arguments would leave the
  // command without a separator.
  const std::u16string command =
      device_path(bin_dir() / "stamp_start") + u" " + platform::text::to_device(starts.string());
  // Enabled, no wake: the path a plain entry takes.
  const CScheduleEntry entry = daily_entry(SCHED_ENABLED, 7, 30, command);
  // 07:30 on a day a year ahead: it fires only once the device clock is moved to it.
  SYSTEMTIME start = platform::clock::to_local(platform::clock::device_now() + 365 * kTicksPerDay);
  start.wHour = 7;
  start.wMinute = 30;
  start.wSecond = 0;
  start.wMilliseconds = 0;
  register_notification(device_path(bin_dir() / "morrowset"), arguments_of(entry), start);

  std::vector<double> lateness;
  for (int i = 0; i < firings; ++i) {
    tool({"clock", "set", format(shift(start, -kTicksPerSecond))});
    const std::int64_t log_mark = last_log_id();
    auto offset = platform::notify::shared()->clock_offset();
    if (!offset) {
      std::fprintf(stderr, "cannot read the device clock\n");
      std::exit(1);
    }
    // The host instant at which the device clock shows the start time.
    const std::int64_t due = *platform::clock::from_local(start) - *offset;
    const SYSTEMTIME next = shift(start, kTicksPerDay);
    const bool done = wait_until(
        [&] {
          return recorded(starts).size() == static_cast<std::size_t>(i + 1) &&
                 only_pending_at(next);
        },
        std::chrono::seconds(30));
    if (!done) {
      std::fprintf(stderr, "firing %d did not complete\n%s", i + 1, tool({"log"}).c_str());
      std::exit(1);
    }
    lateness.push_back(static_cast<double>(recorded(starts).back() - due) /
                       static_cast<double>(kTicksPerMillisecond));
    add_stages(g_stages, *platform::clock::from_local(start), log_mark);
    start = next;
  }
  return lateness;
}

bool cron_running() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string comm = read_file(entry.path() / "comm");
    if (comm == "cron\n") return true;
  }
  return false;
}

std::vector<double> cron_firings(int samples) {
  const fs::path daemon = "/usr/sbin/cron";
  if (!fs::exists(daemon)) {
    std::fprintf(stderr,
                 "cron is not installed (%s is missing; script/bootstrap installs it): skipping "
                 "the comparison with cron\n",
                 daemon.c_str());
    return {};
  }
  Device device(Device::Service::on_demand);
  const fs::path table = "/etc/cron.d/morrowset-bench";
  {
    std::ofstream out(table);
    out << "* * * * * root " << (bin_dir() / "stamp_start").string() << ' '
        << (device.path() / "cron.txt").string() << '\n';
  }
  fs::permissions(table, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::others_read);
  pid_t started = 0;
  if (!cron_running()) {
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
  wait_until([&] { return recorded(file).size() >= static_cast<std::size_t>(samples); },
             std::chrono::minutes(samples + 2));
  if (started > 0) {
    ::kill(started, SIGTERM);
    int status = 0;
    ::waitpid(started, &status, 0);
  }
  fs::remove(table);
  std::vector<double> lateness;
  for (std::int64_t t : recorded(file)) {
    lateness.push_back(static_cast<double>(t % kTicksPerMinute) /
                       static_cast<double>(kTicksPerMillisecond));
  }
  return lateness;
}

}  // namespace

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device", "stamp_start"});
  const int firings = argc > 1 ? std::atoi(argv[1]) : 30;
  const int cron_samples = argc > 2 ? std::atoi(argv[2]) : 3;

  const std::vector<double> ours = morrowset_firings(firings);
  const std::vector<double> cron =
      cron_samples > 0 ? cron_firings(cron_samples) : std::vector<double>{};
  std::printf("lateness from the start time to the entry's command starting\n");
  print("morrowset", ours);
  std::printf(
      "  of which (medians, ms after the start time, from the device log): service "
      "starts morrowset %.2f, re-armed %.2f, command spawned %.2f\n",
      quantile(g_stages.fired, 0.5), quantile(g_stages.re_armed, 0.5),
      quantile(g_stages.spawned, 0.5));
  if (!cron.empty()) {
    print("cron", cron);
    std::printf(
        "cron is %.0fx later at the median (goal: morrowset median < 5 ms, p99 < 20 ms, "
        ">= 100x less late than cron)\n",
        quantile(cron, 0.5) / quantile(ours, 0.5));
  }
  return 0;
}
