// A span of time as a person reads it at a glance, in its two largest units: "45s",
// "5min 3s", "3h 5min", "2 days 3h", "1 week 2 days".
#pragma once
#include <chrono>
#include <string>

namespace device::tool {

std::string format_time_span(std::chrono::seconds span);  // span >= 0

}  // namespace device::tool
