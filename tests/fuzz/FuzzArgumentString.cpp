// The argument string as a scheduled run and the store read it: any code units decode without
// fault, and what decoding gives formats to a string that decodes to the same fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "schedule/ScheduleEntry.h"

namespace {

bool same_fields(const CScheduleEntry& a, const CScheduleEntry& b) {
  return a.m_days == b.m_days && a.m_flags == b.m_flags && a.m_hour == b.m_hour &&
         a.m_minute == b.m_minute &&
         std::memcmp(a.m_command, b.m_command, sizeof a.m_command) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Little-endian code units, as the notification database keeps them; the caller's string is
  // always terminated, so one is added.
  std::vector<WCHAR> units(size / 2 + 1, u'\0');
  for (std::size_t i = 0; i + 1 < size; i += 2)
    units[i / 2] = static_cast<WCHAR>(data[i] | (data[i + 1] << 8));
  const CScheduleEntry decoded(units.data());

  WCHAR written[SCHED_ARGUMENTS_SIZE] = {};
  decoded.FormatArguments(written);
  CScheduleEntry again(written);
  CScheduleEntry expected = decoded;
  expected.m_days = static_cast<BYTE>(decoded.m_days | 0x80);
  expected.m_flags = static_cast<BYTE>(decoded.m_flags | 0x80);
  if (!same_fields(again, expected)) std::abort();

  // Once written, a string formats back to the same code units.
  WCHAR rewritten[SCHED_ARGUMENTS_SIZE] = {};
  again.FormatArguments(rewritten);
  if (std::memcmp(written, rewritten, sizeof written) != 0) std::abort();
  return 0;
}
