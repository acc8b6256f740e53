// The device tool's time and zone arguments: a wall time is taken only in its one strict form,
// and then prints as it was written; a zone name never names a file outside the zone folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "device/WallTime.h"
#include "platform/host/TimeZones.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto time = device::parse_wall_time(text)) {
    const std::string printed = device::format_wall_time(*time);
    // "YYYY-MM-DD HH:MM" is printed with ":00" after it, and a "T" between date and time as a
    // space.
    std::string written = text.size() == 16 ? std::string(text) + ":00" : std::string(text);
    if (written[10] == 'T') written[10] = ' ';
    if (printed != written) std::abort();
  }

  std::string why;
  if (platform::host::is_zone_name(text, why)) {
    if (text.empty() || text.front() == '/' || text.find('\0') != std::string_view::npos)
      std::abort();
    for (const auto& part : std::filesystem::path(std::string(text)))
      if (part == "..") std::abort();
  } else if (why.empty()) {
    std::abort();  // a refusal always says why
  }
  return 0;
}
