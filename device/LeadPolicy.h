// How far ahead of a start time the service wakes: long enough to fork the lead children and
// commit the claims of a batch before the instant, so that only the exec is left at it.
//
// The lead for one is twice the slowest recent preparation of one (decaying by 2% a batch)
// plus 2 ms, within kMinLead and kMaxLead; a batch adds twice the slowest recent cost of one
// of its firings for each. An fsync that once stalled keeps the next firings clear of it. A
// kill within the lead costs nothing now (the lead child starts the program), so the floor is
// kept low only so the claim stays close to its start.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/core/Clock.h"

namespace device {

class LeadPolicy {
 public:
  static constexpr std::int64_t kMinLead =
      platform::core::Ticks{std::chrono::milliseconds{20}}.count();
  static constexpr std::int64_t kMaxLead =
      platform::core::Ticks{std::chrono::milliseconds{1000}}.count();
  // The cost of one firing of a batch assumed before any was measured: a fork and a row.
  static constexpr std::int64_t kFirstCostEach =
      platform::core::Ticks{std::chrono::milliseconds{1}}.count();

  // The lead for a batch of `count` (>= 1), in clock ticks.
  std::int64_t lead(std::size_t count = 1) const;
  // Takes in one batch's preparation: its duration (clock ticks, >= 0) and its size (>= 1).
  void prepared(std::int64_t ticks, std::size_t count = 1);

 private:
  std::int64_t m_lead = kMinLead;
  std::int64_t m_peak = 0;
  std::int64_t m_each = kFirstCostEach;
};

}  // namespace device
