// Firing lateness: from a notification's start time to the first instruction of the program it
// starts, through the service (timer, signalled mark, spawn), beside two floors measured in the
// same run, each a small static program of its own (bench/floor): a timerfd wake and posix_spawn
// of the same program, and a child forked ahead that sleeps to the instant and execs it.
// Usage: firing_lateness [firings]   (default 50; one firing a second)
#include <spawn.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/BenchSupport.h"
#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/system/Paths.h"

namespace {

using namespace bench;
namespace clk = platform::core;

std::int64_t realtime_ns() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::vector<std::int64_t> stamps(const fs::path& file) {
  std::vector<std::int64_t> out;
  std::ifstream in(file);
  for (long long v; in >> v;) out.push_back(v);
  return out;
}

// The static floor program (bench/floor) in `mode` for the instant, started now as a process of
// its own: it starts the stamp program at the instant, its own way, and reaps it; so does this.
void floor_once(const char* mode, std::int64_t at_ns, const std::string& stamp,
                const std::string& file) {
  std::string program = floor_program(), m = mode, at = std::to_string(at_ns), a0 = stamp,
              a1 = file;
  char* argv[] = {program.data(), m.data(), at.data(), a0.data(), a1.data(), nullptr};
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
    die("cannot start the floor program");
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(std::string("the floor failed: ") + mode);
}

double field(const std::string& fields, const std::string& name) {
  const auto at = fields.find("\"" + name + "\":");
  return at == std::string::npos ? 0 : std::atof(fields.c_str() + at + name.size() + 3);
}

}  // namespace

int main(int argc, char** argv) {
  const int firings = argc > 1 ? std::atoi(argv[1]) : 50;
  if (firings <= 0) die("usage: firing_lateness [firings]");
  Device device;
  const std::string stamp = (bin_dir() / "stamp_start").string();
  const fs::path service_file = device.path() / "service.stamps";
  const fs::path floor_file = device.path() / "floor.stamps";
  const std::u16string application = platform::system::to_device(stamp);
  const std::u16string arguments = platform::core::to_device(service_file.string());

  std::vector<double> service_ms, floor_ms, lead_ms;
  for (int i = 0; i < firings; ++i) {
    // The next whole second at least 1.2 s ahead: the start time's resolution is a second.
    const std::int64_t due_ns =
        (realtime_ns() + 1'200'000'000) / 1'000'000'000 * 1'000'000'000 + 1'000'000'000;
    register_notification(
        application, arguments,
        clk::to_local(clk::on_device(
            clk::kUnixEpoch + std::chrono::floor<clk::Ticks>(std::chrono::nanoseconds{due_ns}),
            {})));

    // The floors, 0.6 and 0.3 s before, while the service sleeps: each a separate small program
    // started 0.1 s ahead of its instant.
    for (const auto& [mode, ahead_ns, figures] :
         {std::tuple{"spawn-at", 600'000'000LL, &floor_ms},
          std::tuple{"lead-at", 300'000'000LL, &lead_ms}}) {
      const std::int64_t floor_at = due_ns - ahead_ns;
      std::this_thread::sleep_for(std::chrono::nanoseconds(floor_at - 100'000'000 - realtime_ns()));
      floor_once(mode, floor_at, stamp, floor_file.string());
      const auto floors = stamps(floor_file);
      if (floors.empty()) die("the floor's program left no stamp");
      figures->push_back(static_cast<double>(floors.back() - floor_at) / 1e6);
    }

    std::this_thread::sleep_for(std::chrono::nanoseconds(due_ns - realtime_ns() + 20'000'000));
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::int64_t> fired;
    while ((fired = stamps(service_file)).size() < static_cast<std::size_t>(i + 1)) {
      if (std::chrono::steady_clock::now() > give_up) die("the service did not fire");
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    service_ms.push_back(static_cast<double>(fired.back() - due_ns) / 1e6);
  }

  std::vector<double> at_spawn;
  std::string worst;
  double worst_ms = -1;
  if (const auto records = platform::notify::shared()->log_after(0))
    for (const auto& r : *records) {
      if (r.kind != "start") continue;
      at_spawn.push_back(field(r.fields, "exec_lateness_ms"));
      if (at_spawn.back() > worst_ms) {
        worst_ms = at_spawn.back();
        worst = r.fields;
      }
    }

  std::printf(
      "firing lateness, start time to the started program's first instruction, %d firings (ms)\n",
      firings);
  // A p99 only over 200 firings or more; below that the maximum, called that.
  const auto row = [](const char* who, const std::vector<double>& ms) {
    std::printf("  %-34s median %8.3f   %s\n", who, quantile(ms, 0.5), tail(ms).c_str());
  };
  row("service", service_ms);
  row("floor: timerfd + posix_spawn", floor_ms);
  row("floor: child forked ahead, exec", lead_ms);
  row("service, at its spawn call (log)", at_spawn);
  const double over = quantile(service_ms, 0.5) - quantile(floor_ms, 0.5);
  const double worst_ms_figure = quantile(service_ms, service_ms.size() >= 200 ? 0.99 : 1.0);
  std::printf(
      "  median over the floor: %.3f ms (goal <= 1 ms: %s); %s: %.3f ms (goal <= 5 ms: %s)\n", over,
      over <= 1.0 ? "met" : "missed", service_ms.size() >= 200 ? "p99" : "max", worst_ms_figure,
      worst_ms_figure <= 5.0 ? "met" : "missed");
  std::printf("  device folder on %s\n", device.file_system().c_str());
  // Where the worst one lost its time: woke_ahead_ms is the lead it had, prepared_ms the commit.
  std::printf("  latest at its spawn call: %s\n", worst.c_str());
  table_row("start at an instant", "static: a child forked ahead, sleeping to it, exec",
            quantile(lead_ms, 0.5), quantile(service_ms, 0.5), 1.15);
  return 0;
}
