// End-to-end lateness of a scheduled run: from an entry's start time to its command starting,
// through the device's service and morrowset, alone in the database and with 10,000 other
// notifications stored, beside its floor (a small run forked ahead, its firings between the lone
// entry's, with and without the fsync of its commits; static, or in the build the package ships
// linked as the package links its programs: BenchSupport.h) and Debian's cron and at starting
// the same command.
// The command is stamp_start, which notes the instant it begins running.
//   scheduled_run_lateness [firings=30] [minute_samples=3]     (minute_samples 0 skips cron, at)
// The morrowset firings use the device clock, so they take about a second each; every cron and
// at sample takes a real minute (both run in the same minutes). cron and at come from
// script/bootstrap; without one the bench says so and skips that comparison. It starts a
// daemon that does not run (and says so), and stops what it started.
#include <signal.h>

#include <cstring>
#include <ctime>
#include <functional>
#include <utility>

#include "bench/BenchSupport.h"
#include "platform/core/Clock.h"

namespace {

using namespace bench;
namespace clk = platform::core;

// Milliseconds in a span of ticks, with their fraction.
double ms_of(clk::Ticks span) { return std::chrono::duration<double, std::milli>(span).count(); }

// The instants stamp_start wrote, one a line (it writes Unix nanoseconds).
std::vector<clk::HostTime> recorded(const fs::path& file) {
  std::vector<clk::HostTime> values;
  std::istringstream text(read_file(file));
  for (long long ns; text >> ns;) {
    values.push_back(clk::kUnixEpoch +
                     std::chrono::floor<clk::Ticks>(std::chrono::nanoseconds{ns}));
  }
  return values;
}

std::string format(const SYSTEMTIME& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

SYSTEMTIME shift(const SYSTEMTIME& t, clk::Ticks span) {
  return *platform::core::from_ticks(*platform::core::to_ticks(t) + span);
}

bool same(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return platform::core::to_ticks(a) == platform::core::to_ticks(b);
}

// True once the database holds exactly one notification: pending, at `start`.
bool only_pending_at(const SYSTEMTIME& start) {
  platform::notify::Database* db = platform::notify::shared();
  if (db == nullptr) return false;
  auto all = db->all();
  return all && all->size() == 1 && (*all)[0].status == 0 && same((*all)[0].start, start);
}

// The newest notification registered after `order` that is pending at `start`; its order, or 0.
std::int64_t pending_after(std::int64_t order, const SYSTEMTIME& start) {
  platform::notify::Database* db = platform::notify::shared();
  if (db == nullptr) return 0;
  const auto page = db->page_after(order, 16);
  if (!page) return 0;
  for (const auto& n : *page) {
    if (n.status == 0 && same(n.start, start)) return n.order;
  }
  return 0;
}

void print(const char* who, const std::vector<double>& ms) {
  std::printf("%-28s %3zu firings   median %9.2f ms   %s ms\n", who, ms.size(), quantile(ms, 0.5),
              tail(ms, 2).c_str());
}

// Where the time of one firing goes, from the device's event log (device instants, ms after due):
// the service starts morrowset, morrowset has re-armed, morrowset starts the command.
struct Stages {
  std::vector<double> fired, re_armed, spawned;
};

void add_stages(Stages& stages, clk::DeviceTime due_device, std::int64_t after_id) {
  auto records = platform::notify::shared()->log_after(after_id);
  if (!records) return;
  double fired = -1, re_armed = -1, spawned = -1;
  for (const auto& r : *records) {
    const double at = ms_of(r.at - due_device);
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

// With `others` notifications of another program stored after the entry's: the run's pass
// reads the first 256 handles, so its re-armed notification, registered last, is looked for
// after them.
// `between` runs after each firing, so that what it measures is interleaved with the firings.
std::vector<double> morrowset_firings(int firings, int others, Stages& stages,
                                      const std::function<void()>& between) {
  Device device(Device::Service::OnDemand);
  const fs::path starts = device.path() / "morrowset.txt";
  // The stamp file is named by its host path: a backslash in the arguments would leave the
  // command without a separator.
  const std::u16string command =
      device_path(bin_dir() / "stamp_start") + u" " + platform::core::to_device(starts.string());
  // Enabled, no wake: the path a plain entry takes.
  const CScheduleEntry entry = daily_entry(SCHED_ENABLED, 7, 30, command);
  // 07:30 on a day a year ahead: it fires only once the device clock is moved to it.
  SYSTEMTIME start = platform::core::to_local(clk::DeviceClock::now() + std::chrono::days{365});
  start.wHour = 7;
  start.wMinute = 30;
  start.wSecond = 0;
  start.wMilliseconds = 0;
  register_notification(device_path(bin_dir() / "morrowset"), arguments_of(entry), start);
  store_in_bulk(device.path(), others);
  std::int64_t newest = 1 + others;  // the registration order the last firing left

  std::vector<double> lateness;
  for (int i = 0; i < firings; ++i) {
    tool({"clock", "set", format(shift(start, -std::chrono::seconds{1}))});
    const std::int64_t log_mark = last_log_id();
    auto offset = platform::notify::shared()->clock_offset();
    if (!offset) {
      std::fprintf(stderr, "cannot read the device clock\n");
      std::exit(1);
    }
    // The host instant at which the device clock shows the start time.
    const clk::HostTime due = clk::on_host(*platform::core::from_local(start), *offset);
    const SYSTEMTIME next = shift(start, std::chrono::days{1});
    const bool done = wait_until(
        [&] {
          if (recorded(starts).size() != static_cast<std::size_t>(i + 1)) return false;
          if (others == 0) return only_pending_at(next);
          const std::int64_t order = pending_after(newest, next);
          if (order != 0) newest = order;
          return order != 0;
        },
        std::chrono::seconds(30));
    if (!done) {
      std::fprintf(stderr, "firing %d did not complete\n%s", i + 1, tool({"log"}).c_str());
      std::exit(1);
    }
    lateness.push_back(ms_of(recorded(starts).back() - due));
    add_stages(stages, *platform::core::from_local(start), log_mark);
    start = next;
    if (between) between();
  }
  return lateness;
}

bool daemon_running(const char* name) {
  const std::string comm = std::string(name) + "\n";
  for (const auto& entry : fs::directory_iterator("/proc")) {
    if (read_file(entry.path() / "comm") == comm) return true;
  }
  return false;
}

// Starts the daemon in the foreground unless one runs; its pid, 0 when one ran, -1 on failure.
pid_t start_daemon(const fs::path& daemon, const char* name) {
  if (daemon_running(name)) return 0;
  std::printf("%s is not running: starting %s -f for this comparison\n", name, daemon.c_str());
  std::string arg0 = name;
  char foreground[] = "-f";
  char* argv[] = {arg0.data(), foreground, nullptr};
  pid_t started = -1;
  if (posix_spawn(&started, daemon.c_str(), nullptr, nullptr, argv, environ) != 0) return -1;
  return started;
}

void stop_daemon(pid_t started) {
  if (started <= 0) return;
  ::kill(started, SIGTERM);
  int status = 0;
  ::waitpid(started, &status, 0);
}

struct MinuteFirings {
  std::vector<double> cron, at;
};

// cron's "* * * * *" and one at job for each of the same minutes, starting stamp_start; each
// lateness is after its minute. What is not installed is skipped with a line that says so.
MinuteFirings minute_firings(int samples) {
  MinuteFirings result;
  const fs::path cron = "/usr/sbin/cron", atd = "/usr/sbin/atd", at = "/usr/bin/at";
  const bool use_cron = fs::exists(cron);
  const bool use_at = fs::exists(atd) && fs::exists(at);
  if (!use_cron) {
    std::printf(
        "cron is not installed (%s is missing; script/bootstrap installs it): skipping "
        "the comparison with cron\n",
        cron.c_str());
  }
  if (!use_at) {
    std::printf(
        "at is not installed (%s or %s is missing; script/bootstrap installs it): "
        "skipping the comparison with at\n",
        atd.c_str(), at.c_str());
  }
  if (!use_cron && !use_at) return result;
  // A folder of their own: a device folder holding them would be refused by the device tool.
  std::string scratch = (fs::temp_directory_path() / "morrowset-bench-XXXXXX").string();
  if (::mkdtemp(scratch.data()) == nullptr)
    die("cannot create a folder for cron's and at's stamps");
  const fs::path folder = scratch;
  const fs::path cron_file = folder / "cron.txt", at_file = folder / "at.txt";
  const fs::path table = "/etc/cron.d/morrowset-bench";
  pid_t cron_started = 0, atd_started = 0;
  if (use_cron) {
    {
      std::ofstream out(table);
      out << "* * * * * root " << (bin_dir() / "stamp_start").string() << ' ' << cron_file.string()
          << '\n';
    }
    fs::permissions(table, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::others_read);
    cron_started = start_daemon(cron, "cron");
    if (cron_started < 0) std::printf("cannot start cron: skipping the comparison with cron\n");
  }
  bool at_ready = use_at;
  if (use_at) {
    atd_started = start_daemon(atd, "atd");
    if (atd_started < 0) {
      std::printf("cannot start atd: skipping the comparison with at\n");
      at_ready = false;
    }
  }
  if (at_ready) {
    // One job a minute from the next whole minute at least 5 s away, queued with at -t.
    const std::time_t now = std::time(nullptr);
    std::time_t minute = (now / 60 + 1) * 60;
    if (minute - now < 5) minute += 60;
    for (int i = 0; i < samples; ++i) {
      const std::time_t when = minute + 60LL * i;
      char stamp[32];
      std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", std::localtime(&when));
      const std::string command = "echo '" + (bin_dir() / "stamp_start").string() + " " +
                                  at_file.string() + "' | " + at.string() + " -t " + stamp +
                                  " 2>/dev/null";
      if (std::system(command.c_str()) != 0) {
        std::printf("at refused a job: skipping the comparison with at\n");
        at_ready = false;
        break;
      }
    }
  }
  std::printf("waiting for %d minute(s) of cron and at firings ...\n", samples);
  std::fflush(stdout);
  const auto enough = [&](bool used, const fs::path& file) {
    return !used || recorded(file).size() >= static_cast<std::size_t>(samples);
  };
  wait_until(
      [&] { return enough(use_cron && cron_started >= 0, cron_file) && enough(at_ready, at_file); },
      std::chrono::minutes(samples + 2));
  stop_daemon(cron_started);
  stop_daemon(atd_started);
  if (use_cron) fs::remove(table);
  const auto after_minute = [](const fs::path& file) {
    std::vector<double> lateness;
    for (clk::HostTime t : recorded(file)) {
      lateness.push_back(ms_of(t.time_since_epoch() % std::chrono::minutes{1}));
    }
    return lateness;
  };
  if (use_cron && cron_started >= 0) result.cron = after_minute(cron_file);
  if (at_ready) result.at = after_minute(at_file);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return result;
}

}  // namespace

const char* verdict(bool met) { return met ? "met" : "missed"; }

// The floor of a scheduled run from its start time to its command: a small static program
// forks a child ahead, which sleeps to the instant and execs the static floor of a run (read
// what the run reads, commit the re-arm, start the command, commit the removal) on a database
// like the run's, in a device folder of its own beside the run's (its service idle); the command
// is stamp_start. Its firings are interleaved with the run's, so both meet the same load.
class RunFloor {
 public:
  RunFloor() : m_device(Device::Service::OnDemand) {
    const std::u16string command = device_path(bin_dir() / "stamp_start");
    const SYSTEMTIME start =
        platform::core::to_local(clk::DeviceClock::now() + std::chrono::days{365});
    register_notification(device_path(bin_dir() / "morrowset"),
                          arguments_of(daily_entry(SCHED_ENABLED, 7, 30, command)), start);
    m_file = (m_device.path() / platform::notify::kDatabaseName).string();
    m_starts = m_device.path() / "floor.txt";
  }

  // One firing of the floor's `mode` ("run", or "run-unsynced": the same without the fsync of
  // its commits): ms from the instant to the command's first instruction.
  double fire(const char* mode) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // About a second ahead, as the run's firings are.
    const std::int64_t due_ns = (static_cast<std::int64_t>(now.tv_sec) + 1) * 1'000'000'000 +
                                static_cast<std::int64_t>(now.tv_nsec);
    const ProgramRun run = run_program(
        floor_program(), {"lead-at", std::to_string(due_ns), whole_process_floor(), mode, m_file,
                          (bin_dir() / "stamp_start").string(), m_starts.string()});
    if (run.status != 0) die(std::string("the floor's ") + mode + " failed");
    ++m_fired;
    if (!wait_until([&] { return recorded(m_starts).size() == m_fired; }, std::chrono::seconds(5)))
      die("the floor's command left no stamp");
    const clk::HostTime due =
        clk::kUnixEpoch + std::chrono::floor<clk::Ticks>(std::chrono::nanoseconds{due_ns});
    return ms_of(recorded(m_starts).back() - due);
  }

 private:
  Device m_device;
  std::string m_file;
  fs::path m_starts;
  std::size_t m_fired = 0;
};

int main(int argc, char** argv) {
  require_programs({"morrowset", "morrowset-device", "stamp_start", "floor"});
  const int firings = argc > 1 ? std::atoi(argv[1]) : 30;
  const int minute_samples = argc > 2 ? std::atoi(argv[2]) : 3;
  constexpr int kOthers = 10'000;

  Stages alone_stages, crowded_stages;
  RunFloor run_floor;
  std::vector<double> floor, unsynced;
  const std::vector<double> ours = morrowset_firings(firings, 0, alone_stages, [&] {
    floor.push_back(run_floor.fire("run"));
    unsynced.push_back(run_floor.fire("run-unsynced"));
  });
  const std::vector<double> crowded = morrowset_firings(firings, kOthers, crowded_stages, {});
  const MinuteFirings minute =
      minute_samples > 0 ? minute_firings(minute_samples) : MinuteFirings{};
  std::printf("lateness from the start time to the entry's command starting\n");
  print("morrowset, one entry", ours);
  print(kSharedRuntime ? "floor: run as packaged, forked ahead" : "floor: static run, forked ahead",
        floor);
  print("floor without fsync", unsynced);
  std::printf(
      "  the floor's commit of the re-arm flushed to the disk (fsync of the log, and of the "
      "folder at the log's first sync): %.2f ms of its %.2f at the median\n",
      quantile(floor, 0.5) - quantile(unsynced, 0.5), quantile(floor, 0.5));
  print("morrowset, 10,000 others", crowded);
  for (const auto& [who, stages] :
       {std::pair{"one entry", &alone_stages}, std::pair{"10,000 others", &crowded_stages}}) {
    std::printf(
        "  %s, of which (medians, ms after the start time, from the device log): service "
        "starts morrowset %.2f, re-armed %.2f, command spawned %.2f\n",
        who, quantile(stages->fired, 0.5), quantile(stages->re_armed, 0.5),
        quantile(stages->spawned, 0.5));
  }
  const double median = quantile(crowded, 0.5);
  const double ratio = median / quantile(ours, 0.5);
  std::printf(
      "with 10,000 others / one entry: %.2fx at the median (goal: within 1.2x: %s); "
      "median %.2f ms (goal: <= 3.5 ms: %s)\n",
      ratio, verdict(ratio <= 1.2), median, verdict(median <= 3.5));
  if (!minute.at.empty()) {
    print("at (after its minute)", minute.at);
    const double at_median = quantile(minute.at, 0.5);
    const double sooner = at_median / quantile(ours, 0.5);
    std::printf(
        "at / morrowset, one entry: %.2fx at the median (goal: >= 2x: %s); with 10,000 others "
        "%.2fx; at / the floor: %.2fx, the most a run as fast as its floor can be\n",
        sooner, verdict(sooner >= 2), at_median / median, at_median / quantile(floor, 0.5));
  }
  if (!minute.cron.empty()) {
    print("cron (after its minute)", minute.cron);
    std::printf(
        "cron is %.0fx later at the median (goal: morrowset median < 5 ms, %s < 20 ms, "
        ">= 100x less late than cron)\n",
        quantile(minute.cron, 0.5) / quantile(ours, 0.5), tail(ours, 2).c_str());
  }
  table_row("scheduled run, start time to command",
            kSharedRuntime ? "run as packaged, forked ahead: commit, spawn"
                           : "static run forked ahead: commit, spawn",
            quantile(floor, 0.5), quantile(ours, 0.5), 1.3);
  return 0;
}
