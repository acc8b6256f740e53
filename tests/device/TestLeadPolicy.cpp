// The lead before a start time: twice the slowest recent preparation plus 2 ms, in bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "device/LeadPolicy.h"

namespace {

using device::LeadPolicy;

constexpr std::int64_t kMs = 10'000;  // clock ticks

TEST(LeadPolicy, FollowsTheSlowestRecentPreparation) {
  struct Row {
    const char* label;
    std::vector<std::int64_t> prepared;  // ms, in order
    std::int64_t lead;                   // ticks, after them
  };
  // Each lead is twice the decayed peak plus 2 ms: a peak of 3 ms gives 8, raised to the floor; 9
  // gives 20; 499 gives exactly 1000; 5000 would give 10'002 and is cut.
  const Row rows[] = {
      {"before any firing, the floor", {}, LeadPolicy::kMinLead},
      {"quick preparations stay at the floor", {1, 2, 3}, LeadPolicy::kMinLead},
      {"9 ms is just at the floor", {9}, 20 * kMs},
      {"a slow one doubles, plus 2 ms", {50}, 102 * kMs},
      // The peak decays by 2% a firing: 50, 49, 48.02.
      {"a slow one decays after quick ones", {50, 1, 1}, 480'200 * 2 + 2 * kMs},
      {"a slower one takes over at once", {50, 80}, 162 * kMs},
      {"a stall is capped at the ceiling", {5'000}, LeadPolicy::kMaxLead},
      {"the ceiling holds just below it", {499}, 1'000 * kMs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh policy for each row, since the peak carries over from one preparation to the next.
    LeadPolicy policy;
    for (std::int64_t ms : row.prepared) policy.prepared(ms * kMs);
    EXPECT_EQ(policy.lead(), row.lead);
  }
}

TEST(LeadPolicy, ReturnsToTheFloorOnceStallsAreLongPast) {
  LeadPolicy policy;
  policy.prepared(400 * kMs);
  EXPECT_EQ(policy.lead(), 802 * kMs);
  std::int64_t previous = policy.lead();
  // At 2% a firing the 400 ms peak needs about 188 quick ones to fall below 9 ms, where the lead
  // meets the floor, so 200 are enough.
  for (int i = 0; i < 200; ++i) {
    policy.prepared(kMs);
    // Equal is allowed: the lead stays flat once it reaches the floor.
    EXPECT_LE(policy.lead(), previous) << "after " << i + 1 << " quick firings";
    previous = policy.lead();
  }
  EXPECT_EQ(policy.lead(), LeadPolicy::kMinLead);
}

}  // namespace
