// How long the service's re-plans take: the most recent samples, summarised on request.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace device::service {

class ReplanStats {
 public:
  void add(std::chrono::microseconds took);
  std::int64_t count() const { return m_count; }
  // Of the samples kept (the last kKept); 0 without samples. q in [0, 1].
  std::chrono::microseconds quantile(double q) const;
  std::chrono::microseconds max() const { return m_max; }

  static constexpr std::size_t kKept = 65536;

 private:
  std::vector<std::chrono::microseconds> m_samples;
  std::size_t m_next = 0;
  std::int64_t m_count = 0;
  std::chrono::microseconds m_max{0};
};

}  // namespace device::service
