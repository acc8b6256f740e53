// The lead follows the slowest recent preparation.
#include "device/LeadPolicy.h"

#include <algorithm>

namespace device {

void LeadPolicy::prepared(std::int64_t ticks) {
  m_peak = std::max(ticks, m_peak * 49 / 50);
  m_lead = std::clamp(m_peak * 2 + 2 * platform::clock::kTicksPerMillisecond, kMinLead, kMaxLead);
}

}  // namespace device
