// The next batch: of the notifications due near the earliest, those within the batch's lead,
// the lead growing with the batch; and what is read for it from a real database.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "device/service/BatchPlan.h"
#include "device/service/LeadPolicy.h"
#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"

namespace morrowset::test {
namespace {

using device::service::BatchPlan;
using device::service::Firings;
using Next = BatchPlan::Next;

namespace clk = platform::core;
constexpr clk::Ticks kMs{std::chrono::milliseconds{1}};
constexpr clk::Ticks kTick{1};
constexpr clk::HostTime kNow{1'000'000 * kMs};

// 10 ms, and 5 ms more for each firing: a batch's lead grows with it.
clk::Ticks growing_lead(std::size_t count) {
  return (10 + 5 * static_cast<std::int64_t>(count)) * kMs;
}

Firings::Due due_at(std::int64_t key, clk::Ticks from_now) {
  Firings::Due d;
  d.n.key = key;
  d.due = kNow + from_now;
  return d;
}

TEST(BatchPlan, FiresThoseWithinTheLeadAndWaitsForTheRest) {
  struct Row {
    const char* label;
    std::vector<Firings::Due> due;
    Next next;
    std::vector<std::int64_t> batch;  // keys, in firing order
    clk::Ticks timer_at{0};           // Wait: from now
  };
  const Row rows[] = {
      {"nothing pending", {}, Next::Nothing, {}},
      {"one pending beyond its lead: the timer goes off a lead ahead",
       {due_at(1, 100 * kMs)},
       Next::Wait,
       {},
       85 * kMs},
      {"one within its lead", {due_at(1, 10 * kMs)}, Next::Fire, {1}},
      {"one already past fires, late", {due_at(1, -50 * kMs)}, Next::Fire, {1}},
      {"the earliest exactly its lead ahead fires", {due_at(1, 15 * kMs)}, Next::Fire, {1}},
      {"a tick further, it waits", {due_at(1, 15 * kMs + kTick)}, Next::Wait, {}, kTick},
      {"several within the lead fire together",
       {due_at(1, 5 * kMs), due_at(2, 8 * kMs), due_at(3, 12 * kMs)},
       Next::Fire,
       {1, 2, 3}},
      // 15 ms reaches 14, the lead of two (20) reaches 19, of three (25) 24, of four (30) no more.
      {"the lead grows with the batch until it reaches no more",
       {due_at(1, clk::Ticks{0}), due_at(2, 14 * kMs), due_at(3, 19 * kMs), due_at(4, 24 * kMs),
        due_at(5, 40 * kMs)},
       Next::Fire,
       {1, 2, 3, 4}},
      {"a batch beyond its lead waits as a whole, a lead ahead of its earliest",
       {due_at(1, 26 * kMs), due_at(2, 30 * kMs), due_at(3, 34 * kMs)},
       Next::Wait,
       {},
       1 * kMs},
      // The batch of three has a lead of 25 ms: the trim is against now, not the earliest.
      {"the trim's edge: one its lead from now stays, one a tick further waits",
       {due_at(1, 20 * kMs), due_at(2, 25 * kMs), due_at(3, 25 * kMs + kTick)},
       Next::Fire,
       {1, 2}},
      {"read in any order, fired by instant, ties in the order read",
       {due_at(1, 9 * kMs), due_at(2, 3 * kMs), due_at(3, 9 * kMs), due_at(4, 3 * kMs)},
       Next::Fire,
       {2, 4, 1, 3}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const BatchPlan plan = device::service::plan_batch(row.due, growing_lead, kNow);
    EXPECT_EQ(plan.next, row.next);
    std::vector<std::int64_t> keys;
    for (const Firings::Due& d : plan.batch) keys.push_back(d.n.key);
    EXPECT_EQ(keys, row.batch);
    if (row.next == Next::Fire || row.next == Next::Wait) {
      clk::HostTime earliest = row.due.front().due;
      for (const Firings::Due& d : row.due) earliest = std::min(earliest, d.due);
      EXPECT_EQ(plan.earliest, earliest);
    }
    if (row.next == Next::Wait) {
      EXPECT_EQ(plan.timer_at, kNow + row.timer_at);
    }
  }
}

// From the database: only those whose start time is within the longest lead of the earliest's
// are read, each due at its device instant less the device clock's lead over the host's.
TEST(BatchPlan, ReadsThoseNearTheEarliestFromTheDatabase) {
  TimeZoneGuard zone("UTC");
  ClockGuard clock(wall_time(2026, 12, 24, 10, 0));
  EnvGuard tool{"MORROWSET_DEVICE_TOOL", "true"};
  TempDevice device;
  std::unique_ptr<platform::notify::Database> db = platform::notify::Database::open(device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  // A lead that would take in all: the reading alone decides.
  const auto everything = [](std::size_t) { return 10'000 * kMs; };

  EXPECT_EQ(device::service::plan_next_batch(*db, clk::Ticks{0}, everything).next, Next::Nothing);

  const auto add = [&](WORD second, WORD ms) {
    platform::notify::Notification n;
    n.type = CNT_TIME;
    n.application = u"/bin/true";
    n.start = wall_time(2026, 12, 24, 10, 0, second, ms);
    const auto key = db->insert(n);
    EXPECT_TRUE(key) << platform::describe_last_error();
    return key.value_or(0);
  };
  static_assert(device::service::LeadPolicy::kMaxLead == 1000 * kMs);
  const std::int64_t first = add(5, 0);
  const std::int64_t edge = add(6, 0);    // the longest lead after the first: read
  const std::int64_t beyond = add(6, 1);  // a millisecond beyond it: left for the next batch
  ASSERT_NE(beyond, 0);

  const clk::Ticks offset = 2'000 * kMs;  // the device clock two seconds ahead of the host's
  const BatchPlan plan = device::service::plan_next_batch(*db, offset, everything);
  ASSERT_EQ(plan.next, Next::Fire);
  ASSERT_EQ(plan.batch.size(), 2u);
  EXPECT_EQ(plan.batch[0].n.key, first);
  EXPECT_EQ(plan.batch[1].n.key, edge);
  EXPECT_EQ(plan.earliest, clock.now() + 5'000 * kMs - offset);
}

}  // namespace
}  // namespace morrowset::test
