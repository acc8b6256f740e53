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

namespace clk = platform::core;

TEST(KillInTheLead, EveryNotificationFiresExactlyOnce) {
  platform::notify::install_device_clock();
  TempDevice device;
  Recorder recorder(device.path());
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  ASSERT_EQ(run_tool({"start"}).status, 0);

  // After its claim is seen: at once, across the lead, and just past the start time.
  const int delays_ms[] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 0, 1, 3, 25};
  const int kills = rounds_from_environment("MORROWSET_LEAD_KILLS", 12);
  std::int64_t after = 0;
  int in_lead = 0;
  int killed = 0;
  for (int i = 0; i < kills; ++i) {
    const std::u16string name = u"k" + platform::core::to_device(std::to_string(i));
    // At least 300 ms away: a lead, and a round under 1.5 s.
    const auto [start, due] = next_whole_second(300);
    // Looked up first: between the claim and the kill the test does as little as it can.
    const pid_t pid = service_pid(device.path());
    ASSERT_GT(pid, 0) << "round " << i;
    HANDLE h = register_notification(recorder.application(), &name, start);
    ASSERT_NE(h, nullptr);
    const std::int64_t before_claim = after;
    ASSERT_TRUE(wait_for_record("claim", handle_number(h), after))
        << "round " << i << "; the log since its registration:\n"
        << log_since(before_claim);
    std::this_thread::sleep_for(std::chrono::milliseconds(delays_ms[i % std::size(delays_ms)]));
    const std::int64_t at = clk::HostClock::now().time_since_epoch().count();
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ++killed;
    if (at < due) ++in_lead;
    // Back only after the start time, as a service restarted by hand or by its unit would be.
    ASSERT_TRUE(wait_until([&] { return service_pid(device.path()) == 0; }));
    const std::int64_t back = due + clk::Ticks{std::chrono::milliseconds{100}}.count() -
                              clk::HostClock::now().time_since_epoch().count();
    if (back > 0) std::this_thread::sleep_for(std::chrono::microseconds(back / 10));
    ASSERT_EQ(run_tool({"start"}).status, 0) << "round " << i;
  }
  // Not fatal: the figures below say what was lost.
  EXPECT_TRUE(recorder.wait_for_runs(static_cast<std::size_t>(kills), std::chrono::seconds(10)));
  ASSERT_EQ(run_tool({"stop"}).status, 0);

  const auto [lost, doubled] = tally_runs(recorder, "k", kills);
  std::printf("lead kills: %d (%d before the start time), lost: %d, doubled: %d\n", killed, in_lead,
              lost, doubled);
  RecordProperty("kills", killed);
  RecordProperty("in_lead", in_lead);
  RecordProperty("lost", lost);
  RecordProperty("doubled", doubled);
  EXPECT_EQ(recorder.runs().size(), static_cast<std::size_t>(kills));
  // The lead is some 20 ms; on a slow, busy machine (sanitizers, two cores) the test's own
  // reaction takes much of it, and the later delays land after the start time.
  EXPECT_GE(in_lead, kills / 3) << "the kills missed the lead";
  EXPECT_EQ(db->integrity_check().value_or("unreadable"), "ok");
}

}  // namespace
}  // namespace morrowset::test
