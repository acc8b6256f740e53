// The wake alarm's cost to the service: opening it and re-arming it, held directly (a process
// with CAP_WAKE_ALARM) and through the helper (user nobody with a setcap'd copy of it, which
// needs this bench to run as root). Each re-arm is what one replan with host power on adds.
//   wake_alarm [arms]
#include <grp.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/power/WakeAlarm.h"

namespace {

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// Opens the alarm and arms it `arms` times an hour ahead; one line of figures on stdout.
int measure(const std::string& helper, int arms) {
  const auto opening = Clock::now();
  std::unique_ptr<platform::power::WakeAlarm> alarm = platform::power::WakeAlarm::open(helper);
  const double open_us = us_since(opening);
  if (!alarm) {
    std::printf("  cannot open: %s\n", platform::last_error_detail().c_str());
    return 1;
  }
  // From a whole second, as the instants were armed before: each one ms after the last.
  const platform::core::HostTime hour_ahead =
      std::chrono::floor<std::chrono::seconds>(platform::core::read_host_clocks().realtime) +
      std::chrono::hours{1};
  std::vector<double> samples;
  for (int i = 0; i < arms; ++i) {
    const auto arming = Clock::now();
    if (!alarm->arm(hour_ahead + std::chrono::milliseconds{i})) {
      std::printf("  cannot arm: %s\n", platform::last_error_detail().c_str());
      return 1;
    }
    samples.push_back(us_since(arming));
  }
  std::printf("  %-7s open %8.1f us   arm median %6.1f us, %s us (%d arms)\n", alarm->via(),
              open_us, bench::quantile(samples, 0.5), bench::tail(samples, 1).c_str(), arms);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int arms = argc > 1 ? std::atoi(argv[1]) : 1000;
  bench::require_programs({"morrowset-wake"});
  std::printf("wake alarm: open and re-arm\n");
  if (::geteuid() != 0) {
    std::printf("  as uid %d: the helper path needs root to play user nobody\n",
                static_cast<int>(::geteuid()));
    return measure((bench::bin_dir() / "morrowset-wake").string(), arms);
  }
  (void)measure((bench::bin_dir() / "morrowset-wake").string(), arms);

  // A copy nobody can run, given the capability as the package gives it.
  char name[] = "/tmp/morrowset-wake-bench-XXXXXX";
  if (::mkdtemp(name) == nullptr) bench::die("cannot make a folder for the helper's copy");
  const bench::fs::path folder = name;
  const bench::fs::path copy = folder / "morrowset-wake";
  bench::fs::permissions(folder, bench::fs::perms(0755));
  bench::fs::copy_file(bench::bin_dir() / "morrowset-wake", copy);
  bench::fs::permissions(copy, bench::fs::perms(0755));
  const std::string setcap = "setcap cap_wake_alarm+ep '" + copy.string() + "'";
  int status = std::system(setcap.c_str()) == 0 ? 0 : 1;
  if (status != 0) {
    std::printf("  helper: setcap failed (libcap2-bin)\n");
  } else {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
      if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
          ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(1);
      const int result = measure(copy.string(), arms);
      std::fflush(stdout);
      ::_exit(result);
    }
    int child_status = 0;
    if (child < 0 || ::waitpid(child, &child_status, 0) != child) status = 1;
  }
  bench::fs::remove_all(folder);
  return status;
}
