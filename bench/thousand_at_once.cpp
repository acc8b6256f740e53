// Many notifications due at one instant: from the instant to the first instruction of the
// last program started, with each checked to have fired exactly once. The notifications are
// registered well ahead through the tool, then the device clock is set to bring their start
// time close; several bursts, each beside the floor of a small static program that forks as
// many children ahead, each sleeping to the instant and exec'ing the same program.
// Usage: thousand_at_once [count] [bursts]   (default 1000 and 3; goal: the last within 250 ms)
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "notify.h"
#include "platform/client/DeviceSettings.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"

namespace {

using namespace bench;
namespace clk = platform::core;

constexpr double kGoalMs = 250.0;
// How far ahead of the instant the device clock is set: time for the service to re-plan.
constexpr clk::Ticks kAhead = std::chrono::seconds{2};

std::vector<std::int64_t> stamps(const fs::path& file) {
  std::vector<std::int64_t> out;
  std::istringstream in(read_file(file));
  for (long long v; in >> v;) out.push_back(v);
  return out;
}

double field(const std::string& fields, const std::string& name) {
  const auto at = fields.find("\"" + name + "\":");
  return at == std::string::npos ? 0 : std::atof(fields.c_str() + at + name.size() + 3);
}

struct Burst {
  double registered_s = 0;
  std::vector<double> late_ms;  // from the instant to each program's first instruction
  int once = 0, more = 0;       // handles logged as started once, and more than once
  double woke_ahead_ms = 0, prepared_ms = 0;
};

// One burst: `count` notifications registered through the tool, as a user does, an hour ahead
// of the device clock; then the device clock set so that they come due kAhead from now.
Burst burst(int count, const std::string& stamp, const fs::path& file) {
  Burst b;
  auto* db = platform::notify::shared();
  if (!db) die("cannot open the database");
  const std::int64_t logged_before = [&] {
    const auto records = db->log_after(0);
    return records && !records->empty() ? records->back().id : 0;
  }();
  const SYSTEMTIME start = clk::to_local(
      std::chrono::floor<std::chrono::seconds>(clk::DeviceClock::now()) + std::chrono::hours{1});
  char at[64];
  std::snprintf(at, sizeof at, "%04u-%02u-%02u %02u:%02u:%02u", start.wYear, start.wMonth,
                start.wDay, start.wHour, start.wMinute, start.wSecond);
  const std::string application = platform::core::to_host(device_path(stamp));
  const auto registering = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    if (run_tool({"add", "--application", application, "--arguments", file.string(), "--at", at})
            .status != 0)
      die("the tool could not add a notification");
  }
  b.registered_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - registering).count();

  const clk::DeviceTime instant = clk::from_local(start).value();
  const clk::Ticks offset = instant - kAhead - clk::on_device(clk::HostClock::now(), {});
  if (!platform::client::set_clock_offset(*db, offset)) die("cannot set the device clock");
  const std::int64_t due_ns =
      std::chrono::nanoseconds{clk::on_host(instant, offset) - clk::kUnixEpoch}.count();

  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::int64_t> fired;
  while ((fired = stamps(file)).size() < static_cast<std::size_t>(count)) {
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A moment more, so that a repeated start would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fired = stamps(file);
  fs::remove(file);
  for (std::int64_t s : fired) b.late_ms.push_back(static_cast<double>(s - due_ns) / 1e6);

  std::map<long long, int> starts;
  std::vector<double> woke_ahead, prepared;
  if (const auto records = db->log_after(logged_before)) {
    for (const auto& r : *records) {
      if (r.kind != "start") continue;
      woke_ahead.push_back(field(r.fields, "woke_ahead_ms"));
      prepared.push_back(field(r.fields, "prepared_ms"));
      const auto handle = r.fields.find("\"handle\":");
      if (handle != std::string::npos) ++starts[std::atoll(r.fields.c_str() + handle + 9)];
    }
  }
  for (const auto& [handle, n] : starts) (n == 1 ? b.once : b.more) += 1;
  b.woke_ahead_ms = woke_ahead.empty() ? 0 : quantile(woke_ahead, 0);
  b.prepared_ms = prepared.empty() ? 0 : quantile(prepared, 1);
  return b;
}

// The floor: a small static program forks `count` children ahead, each sleeping to one instant
// and then exec'ing the stamp program. The last child's start after the instant, in ms.
double floor_burst(int count, const std::string& stamp, const fs::path& file) {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::int64_t due_ns =
      (static_cast<std::int64_t>(now.tv_sec) + 2) * 1'000'000'000;  // a whole second, 1-2 s on
  const ProgramRun run = run_program(
      floor_program(), {"lead-many", std::to_string(count), std::to_string(due_ns), stamp,
                        file.string()});
  if (run.status != 0) die("the floor's burst failed");
  const std::vector<std::int64_t> fired = stamps(file);
  fs::remove(file);
  if (fired.size() != static_cast<std::size_t>(count)) die("the floor's programs left no stamps");
  std::vector<double> late;
  for (std::int64_t s : fired) late.push_back(static_cast<double>(s - due_ns) / 1e6);
  return quantile(late, 1);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int bursts = argc > 2 ? std::atoi(argv[2]) : 3;
  if (count <= 0 || bursts <= 0) die("usage: thousand_at_once [count] [bursts]");
  require_programs({"stamp_start", "floor", "morrowset-device"});
  Device device;
  const std::string stamp = (bin_dir() / "stamp_start").string();
  const fs::path file = device.path() / "service.stamps";

  std::printf("%d notifications due at one instant, registered through the tool; %d bursts\n",
              count, bursts);
  std::vector<double> lasts, floors;
  bool each_once = true;
  for (int i = 0; i < bursts; ++i) {
    const Burst b = burst(count, stamp, file);
    const double floor_last = floor_burst(count, stamp, device.path() / "floor.stamps");
    const double last = b.late_ms.empty() ? -1 : quantile(b.late_ms, 1);
    const bool once = b.late_ms.size() == static_cast<std::size_t>(count) && b.once == count &&
                      b.more == 0;
    each_once = each_once && once;
    lasts.push_back(last);
    floors.push_back(floor_last);
    std::printf(
        "  burst %d: registered in %.1f s; started %zu, %d once, %d more than once; first "
        "%.3f, median %.3f, last %.3f ms (floor's last %.3f); woke %.1f ms ahead, %.1f ms to "
        "fork and claim\n",
        i + 1, b.registered_s, b.late_ms.size(), b.once, b.more,
        b.late_ms.empty() ? -1 : quantile(b.late_ms, 0),
        b.late_ms.empty() ? -1 : quantile(b.late_ms, 0.5), last, floor_last, b.woke_ahead_ms,
        b.prepared_ms);
  }
  (void)run_tool({"stop"});
  const double last = quantile(lasts, 0.5);
  std::printf("  last start, median of the bursts: %.3f ms (goal <= %.0f ms, each fired once: %s)\n",
              last, kGoalMs, last <= kGoalMs && each_once ? "met" : "missed");
  std::printf("  device folder on %s\n", device.file_system().c_str());
  table_row("1,000 due at one instant, last start",
            "static: children forked ahead by a small process", quantile(floors, 0.5), last, 1.3);
  return 0;
}
