// Many notifications due at one instant: from the instant to the first instruction of the
// last program started, with each checked to have fired exactly once. The notifications are
// registered well ahead, then the device clock is set to bring their start time close.
// Usage: thousand_at_once [count]   (default 1000; goal: the last within 250 ms)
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
#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"

namespace {

using namespace bench;
namespace clk = platform::clock;

constexpr double kGoalMs = 250.0;
// How far ahead of the instant the device clock is set: time for the service to re-plan.
constexpr std::int64_t kAhead = 2 * clk::kTicksPerSecond;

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

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (count <= 0) die("usage: thousand_at_once [count]");
  require_programs({"stamp_start"});
  Device device;
  auto* db = platform::notify::shared();
  if (!db) die("cannot open the database");
  const std::string stamp = (bin_dir() / "stamp_start").string();
  const fs::path file = device.path() / "service.stamps";
  const std::u16string application = device_path(stamp);
  const std::u16string arguments = platform::text::to_device(file.string());

  // An hour ahead, on a whole second: far beyond however long registering takes.
  const std::int64_t start_ticks =
      (clk::device_now() / clk::kTicksPerSecond + 3600) * clk::kTicksPerSecond;
  const SYSTEMTIME start = clk::to_local(start_ticks);
  const auto registering = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) (void)register_notification(application, arguments, start);
  const double registered_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - registering).count();

  // The device clock set so the start time comes kAhead from now: the host instant it is due.
  const std::int64_t instant = clk::from_local(start).value();
  const std::int64_t offset = instant - kAhead - clk::host_now();
  if (!db->set_clock_offset(offset)) die("cannot set the device clock");
  const std::int64_t due_ns = (instant - offset - clk::kUnixEpochTicks) * 100;

  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::int64_t> fired;
  while ((fired = stamps(file)).size() < static_cast<std::size_t>(count)) {
    if (std::chrono::steady_clock::now() > give_up) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A moment more, so that a repeated start would show.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  fired = stamps(file);
  (void)run_tool({"stop"});

  std::map<long long, int> starts;
  std::vector<double> woke_ahead, prepared;
  if (const auto records = db->log_after(0)) {
    for (const auto& r : *records) {
      if (r.kind != "start") continue;
      woke_ahead.push_back(field(r.fields, "woke_ahead_ms"));
      prepared.push_back(field(r.fields, "prepared_ms"));
      const auto at = r.fields.find("\"handle\":");
      if (at != std::string::npos) ++starts[std::atoll(r.fields.c_str() + at + 9)];
    }
  }
  int once = 0;
  int more = 0;
  for (const auto& [handle, n] : starts) (n == 1 ? once : more) += 1;

  std::vector<double> late_ms;
  for (std::int64_t s : fired) late_ms.push_back(static_cast<double>(s - due_ns) / 1e6);
  const double last = quantile(late_ms, 1);
  std::printf("%d notifications due at one instant (registered in %.1f s)\n", count, registered_s);
  std::printf("  programs started: %zu; logged starts: %d handles once, %d more than once\n",
              fired.size(), once, more);
  std::printf(
      "  from the instant to a program's first instruction (ms): first %.3f, median %.3f, "
      "last %.3f\n",
      quantile(late_ms, 0), quantile(late_ms, 0.5), last);
  const bool each_once =
      fired.size() == static_cast<std::size_t>(count) && once == count && more == 0;
  std::printf("  last start %.3f ms after the instant (goal <= %.0f ms, each fired once: %s)\n",
              last, kGoalMs, last <= kGoalMs && each_once ? "met" : "missed");
  // Whether the batch was ready in time: the lead it had, and what forking and claiming took.
  std::printf("  the batch woke %.1f ms ahead and took %.1f ms to fork and claim\n",
              quantile(woke_ahead, 0), quantile(prepared, 1));
  std::printf("  device folder on %s\n", device.file_system().c_str());
  return 0;
}
