// A line of an imported file: any bytes parse without fault, and an entry parsed from them
// writes a line that parses to the same argument string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "schedule/ScheduleText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  CScheduleEntry entry;
  std::string why;
  const ScheduleLine kind = ParseScheduleLine(line, entry, why);
  if (kind == ScheduleLine::Bad && why.empty()) std::abort();
  if (kind != ScheduleLine::Entry) return 0;
  if (!IsWritableEntry(entry)) std::abort();

  CScheduleEntry again;
  if (ParseScheduleLine(FormatScheduleLine(entry), again, why) != ScheduleLine::Entry) std::abort();
  WCHAR first[SCHED_ARGUMENTS_SIZE] = {};
  WCHAR second[SCHED_ARGUMENTS_SIZE] = {};
  entry.FormatArguments(first);
  again.FormatArguments(second);
  if (std::memcmp(first, second, sizeof first) != 0) std::abort();
  return 0;
}
