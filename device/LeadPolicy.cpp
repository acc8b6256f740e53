// The lead follows the slowest recent preparation, and a batch's the slowest firing of one.
#include "device/LeadPolicy.h"

#include <algorithm>

namespace device {

std::int64_t LeadPolicy::lead(std::size_t count) const {
  const auto extra = static_cast<std::int64_t>(count > 1 ? count - 1 : 0);
  return m_lead + 2 * m_each * extra;
}

void LeadPolicy::prepared(std::int64_t ticks, std::size_t count) {
  if (count <= 1) {
    m_peak = std::max(ticks, m_peak * 49 / 50);
    m_lead = std::clamp(m_peak * 2 + platform::core::Ticks{std::chrono::milliseconds{2}}.count(),
                        kMinLead, kMaxLead);
    return;
  }
  const std::int64_t each = ticks / static_cast<std::int64_t>(count);
  m_each = std::max(each, std::max(kFirstCostEach / 10, m_each * 49 / 50));
}

}  // namespace device
