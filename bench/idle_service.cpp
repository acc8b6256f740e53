// Idle: the service holding 256 pending notifications, left alone. Its wakeups (voluntary and
// involuntary context switches) and CPU time over the period should both be 0.
// Usage: idle_service [seconds]   (default 60)
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "bench/BenchSupport.h"
#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/system/Paths.h"

namespace {

using namespace bench;
namespace clk = platform::core;

struct Sample {
  long long switches = 0;   // voluntary + involuntary
  long long cpu_ns = 0;     // from schedstat: time on a CPU
  long long cpu_ticks = 0;  // utime + stime from stat, in clock ticks
};

Sample sample(pid_t pid) {
  Sample s;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
        line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
      s.switches += std::atoll(line.c_str() + line.find(':') + 1);
  }
  std::ifstream schedstat(proc + "/schedstat");
  schedstat >> s.cpu_ns;
  std::ifstream stat(proc + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // Fields after the parenthesised name: state is field 3, utime 14, stime 15.
  std::istringstream rest(text.substr(text.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= 15 && rest >> field; ++i)
    if (i == 14 || i == 15) s.cpu_ticks += std::atoll(field.c_str());
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  if (seconds <= 0) die("usage: idle_service [seconds]");
  Device device;
  const std::u16string application = platform::system::to_device("/bin/true");
  const std::u16string arguments = u"idle";
  // Spread over the coming days, none due during the run.
  const clk::DeviceTime base = clk::DeviceClock::now() + std::chrono::days{1};
  for (int i = 0; i < 256; ++i) {
    SYSTEMTIME start = clk::to_local(base + std::chrono::seconds{i * 1297});
    start.wMilliseconds = 0;
    register_notification(application, arguments, start);
  }
  const pid_t pid = device.service_pid();
  // Let the last re-plans settle before counting.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const Sample before = sample(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const Sample after = sample(pid);
  std::printf("idle service, 256 pending notifications, %d s\n", seconds);
  std::printf("  wakeups (context switches): %lld (goal 0)\n", after.switches - before.switches);
  std::printf(
      "  CPU time: %lld ns on CPU (schedstat), %lld clock ticks (stat utime+stime) (goal 0)\n",
      after.cpu_ns - before.cpu_ns, after.cpu_ticks - before.cpu_ticks);
  return 0;
}
