// The lead before a start time: twice the slowest recent preparation plus 2 ms, in bounds, and
// for a batch twice the slowest recent cost of one firing for each more.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "device/service/LeadPolicy.h"

namespace {

using device::service::LeadPolicy;

using platform::core::Ticks;
constexpr Ticks kMs{std::chrono::milliseconds{1}};

TEST(LeadPolicy, FollowsTheSlowestRecentPreparation) {
  struct Row {
    const char* label;
    std::vector<std::int64_t> prepared;  // ms, in order
    Ticks lead;                          // after them
  };
  const Row rows[] = {
      {"before any firing, the floor", {}, LeadPolicy::kMinLead},
      {"quick preparations stay at the floor", {1, 2, 3}, LeadPolicy::kMinLead},
      {"9 ms is just at the floor", {9}, 20 * kMs},
      {"a slow one doubles, plus 2 ms", {50}, 102 * kMs},
      // The peak decays by 2% a firing: 50, 49, 48.02.
      {"a slow one decays after quick ones", {50, 1, 1}, Ticks{480'200 * 2} + 2 * kMs},
      {"a slower one takes over at once", {50, 80}, 162 * kMs},
      {"a stall is capped at the ceiling", {5'000}, LeadPolicy::kMaxLead},
      {"the ceiling holds just below it", {499}, 1'000 * kMs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    LeadPolicy policy;
    for (std::int64_t ms : row.prepared) policy.prepared(ms * kMs);
    EXPECT_EQ(policy.lead(), row.lead);
  }
}

TEST(LeadPolicy, ReturnsToTheFloorOnceStallsAreLongPast) {
  LeadPolicy policy;
  policy.prepared(400 * kMs);
  EXPECT_EQ(policy.lead(), 802 * kMs);
  Ticks previous = policy.lead();
  for (int i = 0; i < 200; ++i) {
    policy.prepared(kMs);
    EXPECT_LE(policy.lead(), previous) << "after " << i + 1 << " quick firings";
    previous = policy.lead();
  }
  EXPECT_EQ(policy.lead(), LeadPolicy::kMinLead);
}

TEST(LeadPolicy, ABatchAddsTwiceTheSlowestRecentCostOfOneFiringForEach) {
  struct Row {
    const char* label;
    std::vector<std::pair<std::int64_t, std::size_t>> prepared;  // (ms, batch size), in order
    std::size_t count;
    Ticks lead;
  };
  const Row rows[] = {
      {"one: the lead for one", {}, 1, LeadPolicy::kMinLead},
      {"before any batch, the first guess for each",
       {},
       1000,
       LeadPolicy::kMinLead + 2 * 999 * LeadPolicy::kFirstCostEach},
      {"a batch of 1000 in 3 s: 3 ms each", {{3000, 1000}}, 11, LeadPolicy::kMinLead + 60 * kMs},
      // Decaying by 2% a batch, from 3 ms: 2.94, then 2.8812.
      {"quick batches after it decay",
       {{3000, 1000}, {1, 10}, {1, 10}},
       2,
       LeadPolicy::kMinLead + Ticks{2 * 28'812}},
      {"a batch leaves the lead for one alone", {{50, 1}, {3000, 1000}}, 1, 102 * kMs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    LeadPolicy policy;
    for (const auto& [ms, size] : row.prepared) policy.prepared(ms * kMs, size);
    EXPECT_EQ(policy.lead(row.count), row.lead);
  }
}

}  // namespace
