// Scale: 10,000 notifications registered one after another with the service running. Each
// registration (timed here) and the service's re-plan after it (timed by the service, which
// reports its re-plan figures in its "service" stop record) should stay under 1 ms median.
// Usage: registration_scale [count]   (default 10000)
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchSupport.h"
#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/notify/Database.h"
#include "platform/system/Paths.h"
#include "windows.h"

namespace {

using namespace bench;
namespace clk = platform::core;

// Reads one whole number out of a record's JSON text by searching for the quoted name and its
// colon. The 3 added to the name's length skips the two quotes and that colon: for "replans" the
// digits start 7 + 3 = 10 characters after the match. A name that is absent gives -1.
long long field(const std::string& fields, const std::string& name) {
  const auto at = fields.find("\"" + name + "\":");
  return at == std::string::npos ? -1 : std::atoll(fields.c_str() + at + name.size() + 3);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  if (count <= 0) die("usage: registration_scale [count]");
  std::vector<double> register_ms;
  std::string stop_record;
  std::string file_system;
  {
    // The device lives only inside this block, so what the report needs after it is kept in the
    // strings declared above.
    Device device;
    file_system = device.file_system();
    const std::u16string application = platform::system::to_device("/bin/true");
    // A fixed seed, so that runs built with the same library draw the same offsets.
    std::mt19937 random(7);
    // Start times over the coming year, in random order: each may become the earliest.
    std::uniform_int_distribution<std::int64_t> ahead(3600, 365LL * 86400);
    for (int i = 0; i < count; ++i) {
      // The last letter cycles from a to z, so the texts repeat every 26 entries: i = 27 gives
      // "scale b" again.
      const std::u16string arguments =
          u"scale " + std::u16string(1, static_cast<char16_t>(u'a' + i % 26));
      SYSTEMTIME start =
          clk::to_local(clk::DeviceClock::now() + std::chrono::seconds{ahead(random)});
      start.wMilliseconds = 0;
      CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, arguments, start);
      // Only the registering call is timed; building the trigger and closing the handle stay
      // outside.
      const auto began = std::chrono::steady_clock::now();
      const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
      const auto took = std::chrono::steady_clock::now() - began;
      if (!h) die("cannot register");
      (void)CloseHandle(h);
      register_ms.push_back(std::chrono::duration<double, std::milli>(took).count());
    }
    // The figures come with the stop record, so the service is stopped before the log is read. Of
    // several matching records the last one read is kept.
    if (run_tool({"stop"}).status != 0) die("cannot stop the service");
    if (const auto records = platform::notify::shared()->log_after(0))
      for (const auto& r : *records)
        if (r.kind == "service" && r.fields.find("\"stop\"") != std::string::npos)
          stop_record = r.fields;
  }
  if (stop_record.empty()) die("the service reported no figures");
  std::printf("registration scale, %d notifications (device folder on %s)\n", count,
              file_system.c_str());
  std::printf(
      "  registration (CeSetUserNotificationEx, with its wake of the service), ms: median %.3f, "
      "%s, max %.3f (goal: median < 1)\n",
      quantile(register_ms, 0.5), tail(register_ms).c_str(), quantile(register_ms, 1));
  // A figure missing from the record prints as -1.
  std::printf(
      "  service re-plans: %lld for %d registrations, us: median %lld, p99 %lld, max %lld (goal: "
      "median < 1000)\n",
      field(stop_record, "replans"), count, field(stop_record, "replan_median_us"),
      field(stop_record, "replan_p99_us"), field(stop_record, "replan_max_us"));
  return 0;
}
