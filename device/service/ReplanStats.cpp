// Re-plan timings kept in a ring, so a long-lived service holds a bounded amount.
#include "device/service/ReplanStats.h"

#include <algorithm>
#include <cmath>

namespace device::service {

void ReplanStats::add(std::chrono::microseconds took) {
  if (m_samples.size() < kKept) {
    m_samples.push_back(took);
  } else {
    m_samples[m_next] = took;
    m_next = (m_next + 1) % kKept;
  }
  ++m_count;
  m_max = std::max(m_max, took);
}

std::chrono::microseconds ReplanStats::quantile(double q) const {
  if (m_samples.empty()) return std::chrono::microseconds{0};
  std::vector<std::chrono::microseconds> sorted = m_samples;
  const auto at = static_cast<std::size_t>(std::lround(q * static_cast<double>(sorted.size() - 1)));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(at), sorted.end());
  return sorted[at];
}

}  // namespace device::service
