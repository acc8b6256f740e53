// End to end: the service is killed with SIGKILL in the lead, between a notification's claim
// and its start time (and a little after it), and comes back only once the start time has
// passed. Every notification still fires exactly once: the claim's lead child starts it.
//
// MORROWSET_LEAD_KILLS sets the number of aimed kills (a dozen by default); the figures are
// printed as "lead kills: ...". For a long run:
//   MORROWSET_LEAD_KILLS=120 build/bin/device_tests --gtest_filter='KillInTheLead.*'
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "platform/notify/EventKinds.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace clk = platform::clock;

constexpr int kDefaultKills = 12;
constexpr int kMostKills = 1000;

int kill_count() {
  const char* text = std::getenv("MORROWSET_LEAD_KILLS");
  const int n = text ? std::atoi(text) : kDefaultKills;
  return n > 0 && n <= kMostKills ? n : kDefaultKills;
}

// The log's records after `id`, a line each: what a failure shows.
std::string log_since(platform::notify::Database& db, std::int64_t id) {
  std::string text;
  if (const auto records = db.log_after(id)) {
    for (const auto& r : *records) text += std::string(r.kind) + " " + r.fields + "\n";
  }
  return text;
}

// Waits, reading the log as fast as it can, for the claim of the handle; its record is written
// in the claim's own transaction, so it is seen within a read of the commit.
bool wait_for_claim(platform::notify::Database& db, long long handle, std::int64_t& after) {
  const std::string field = "\"handle\":" + std::to_string(handle) + ",";
  // Well past its start time: on a machine busy with other tests a restart can be slow.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < limit) {
    if (const auto records = db.log_after(after)) {
      for (const auto& r : *records) {
        after = r.id;
        if (r.kind == platform::notify::event_kind::kClaim &&
            r.fields.find(field) != std::string::npos)
          return true;
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return false;
}

TEST(KillInTheLead, EveryNotificationFiresExactlyOnce) {
  platform::notify::install_device_clock();
  TempDevice device;
  Recorder recorder(device.path());
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(run_tool({"start"}).status, 0);

  // After its claim is seen: at once, across the lead, and just past the start time.
  const int delays_ms[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 0, 1, 3, 25};
  const int kills = kill_count();
  std::int64_t after = 0;
  int in_lead = 0;
  int killed = 0;
  for (int i = 0; i < kills; ++i) {
    const std::u16string name = u"k" + platform::text::to_device(std::to_string(i));
    // The next whole second at least 300 ms away: a lead, and a round under 1.5 s.
    const std::int64_t offset = db->clock_offset().value();
    const std::int64_t soon = clk::host_now() + offset + 300 * clk::kTicksPerMillisecond;
    const SYSTEMTIME start =
        clk::to_local((soon / clk::kTicksPerSecond + 1) * clk::kTicksPerSecond);
    const std::int64_t due = clk::from_local(start).value() - offset;
    // Looked up first: between the claim and the kill the test does as little as it can.
    const pid_t pid = service_pid(device.path());
    ASSERT_GT(pid, 0) << "round " << i;
    HANDLE h = register_notification(recorder.application(), &name, start);
    ASSERT_NE(h, nullptr);
    const std::int64_t before_claim = after;
    ASSERT_TRUE(wait_for_claim(*db, handle_number(h), after))
        << "round " << i << "; the log since its registration:\n"
        << log_since(*db, before_claim);
    std::this_thread::sleep_for(std::chrono::milliseconds(delays_ms[i % std::size(delays_ms)]));
    const std::int64_t at = clk::host_now();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ++killed;
    if (at < due) ++in_lead;
    // Back only after the start time, as a service restarted by hand or by its unit would be.
    ASSERT_TRUE(wait_until([&] { return service_pid(device.path()) == 0; }));
    const std::int64_t back = due + 100 * clk::kTicksPerMillisecond - clk::host_now();
    if (back > 0) std::this_thread::sleep_for(std::chrono::microseconds(back / 10));
    ASSERT_EQ(run_tool({"start"}).status, 0) << "round " << i;
  }
  // Not fatal: the figures below say what was lost.
  EXPECT_TRUE(recorder.wait_for_runs(static_cast<std::size_t>(kills), std::chrono::seconds(10)));
  ASSERT_EQ(run_tool({"stop"}).status, 0);

  std::map<std::string, int> fired;
  for (const auto& run : recorder.runs()) ++fired[run.argument];
  int lost = 0;
  int doubled = 0;
  for (int i = 0; i < kills; ++i) {
    const std::string name = "k" + std::to_string(i);
    const int count = fired.count(name) ? fired[name] : 0;
    if (count == 0) ++lost;
    if (count > 1) ++doubled;
    EXPECT_EQ(count, 1) << name;
  }
  std::printf("lead kills: %d (%d before the start time), lost: %d, doubled: %d\n", killed, in_lead,
              lost, doubled);
  RecordProperty("kills", killed);
  RecordProperty("in_lead", in_lead);
  RecordProperty("lost", lost);
  RecordProperty("doubled", doubled);
  EXPECT_EQ(fired.size(), static_cast<std::size_t>(kills));
  // The lead is some 20 ms; on a slow, busy machine (sanitizers, two cores) the test's own
  // reaction takes much of it, and the later delays land after the start time.
  EXPECT_GE(in_lead, kills / 3) << "the kills missed the lead";
  EXPECT_EQ(db->integrity_check().value_or("unreadable"), "ok");
}

}  // namespace
}  // namespace morrowset::test
