// How far ahead of a start time the service wakes: long enough to fork the lead children and
// commit the claims of a batch before the instant, so that only the exec is left at it.
//
// The lead for one is twice the slowest recent preparation of one (decaying by 2% a batch)
// plus 2 ms, within kMinLead and kMaxLead; a batch adds twice the slowest recent cost of one
// of its firings for each. An fsync that once stalled keeps the next firings clear of it. A
// kill within the lead costs nothing now (the lead child starts the program), so the floor is
// kept low only so the claim stays close to its start.
#pragma once
#include <chrono>
#include <cstddef>

#include "platform/core/Clocks.h"

namespace device::service {

class LeadPolicy {
 public:
  using Ticks = platform::core::Ticks;
  static constexpr Ticks kMinLead{std::chrono::milliseconds{20}};
  static constexpr Ticks kMaxLead{std::chrono::milliseconds{1000}};
  // The cost of one firing of a batch assumed before any was measured: a fork and a row.
  static constexpr Ticks kFirstCostEach{std::chrono::milliseconds{1}};

  // The lead for a batch of `count` (>= 1).
  Ticks lead(std::size_t count = 1) const;
  // Takes in one batch's preparation: how long it took (>= 0) and its size (>= 1).
  void prepared(Ticks took, std::size_t count = 1);

 private:
  Ticks m_lead = kMinLead;
  Ticks m_peak{0};
  Ticks m_each = kFirstCostEach;
};

}  // namespace device::service
