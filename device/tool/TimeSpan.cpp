// Spans in their two largest units, as the listing's LEFT column shows them.
#include "device/tool/TimeSpan.h"

namespace device::tool {
namespace {

struct Unit {
  std::int64_t seconds;
  const char* one;   // after 1
  const char* many;  // after any other count
  bool spaced;       // "2 days", but "3h"
};

constexpr Unit kUnits[] = {
    {7 * 86'400, "week", "weeks", true},
    {86'400, "day", "days", true},
    {3'600, "h", "h", false},
    {60, "min", "min", false},
    {1, "s", "s", false},
};

void append(std::string& out, std::int64_t count, const Unit& unit) {
  if (!out.empty()) out += ' ';
  out += std::to_string(count);
  if (unit.spaced) out += ' ';
  out += count == 1 ? unit.one : unit.many;
}

}  // namespace

std::string format_time_span(std::chrono::seconds span) {
  const std::int64_t seconds = span.count();
  if (seconds <= 0) return "0s";
  std::string out;
  for (std::size_t i = 0; i < std::size(kUnits); ++i) {
    if (seconds < kUnits[i].seconds) continue;
    append(out, seconds / kUnits[i].seconds, kUnits[i]);
    // The next unit down, when there is one and it is not nothing.
    if (i + 1 < std::size(kUnits)) {
      const std::int64_t rest = seconds % kUnits[i].seconds / kUnits[i + 1].seconds;
      if (rest > 0) append(out, rest, kUnits[i + 1]);
    }
    break;
  }
  return out;
}

}  // namespace device::tool
