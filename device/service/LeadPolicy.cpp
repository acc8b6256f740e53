// The lead follows the slowest recent preparation, and a batch's the slowest firing of one.
#include "device/service/LeadPolicy.h"

#include <algorithm>

namespace device::service {

LeadPolicy::Ticks LeadPolicy::lead(std::size_t count) const {
  const auto extra = static_cast<Ticks::rep>(count > 1 ? count - 1 : 0);
  return m_lead + 2 * m_each * extra;
}

void LeadPolicy::prepared(Ticks took, std::size_t count) {
  if (count <= 1) {
    m_peak = std::max(took, m_peak * 49 / 50);
    m_lead = std::clamp(m_peak * 2 + Ticks{std::chrono::milliseconds{2}}, kMinLead, kMaxLead);
    return;
  }
  const Ticks each = took / static_cast<Ticks::rep>(count);
  m_each = std::max(each, std::max(kFirstCostEach / 10, m_each * 49 / 50));
}

}  // namespace device::service
