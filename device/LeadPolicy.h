// How far ahead of a start time the service wakes: long enough to commit the claim before the
// instant, so that only the spawn itself is left for it.
//
// The lead is twice the slowest recent preparation (decaying by 2% a firing) plus 2 ms, within
// kMinLead and kMaxLead: an fsync that once stalled keeps the next firings well clear of it. The
// floor is low because a claim killed within the lead is fired on time only by a service back
// before the start time; the price is that the first commit stalled beyond 20 ms makes its one
// firing late.
#pragma once
#include <cstdint>

#include "platform/core/Clock.h"

namespace device {

class LeadPolicy {
 public:
  static constexpr std::int64_t kMinLead = 20 * platform::clock::kTicksPerMillisecond;
  static constexpr std::int64_t kMaxLead = 1000 * platform::clock::kTicksPerMillisecond;

  // The current lead, in clock ticks.
  std::int64_t lead() const { return m_lead; }
  // Takes in one preparation's duration (clock ticks, >= 0).
  void prepared(std::int64_t ticks);

 private:
  std::int64_t m_lead = kMinLead;
  std::int64_t m_peak = 0;
};

}  // namespace device
