// Decoding the scheduler's argument string for display.
#include "device/tool/OwnArguments.h"

namespace device::tool {

std::optional<OwnArguments> decode_own_arguments(std::u16string_view arguments) {
  // The length test comes first, as the lines below index positions 0 to 4 unchecked.
  if (arguments.size() < 5 || arguments[4] != u' ') return std::nullopt;
  if (!(arguments[0] & 0x80) || !(arguments[1] & 0x80)) return std::nullopt;
  OwnArguments decoded;
  // Drops the marker bit: 0xBE becomes 0x3E, bits 1 to 5, Monday to Friday.
  decoded.days = static_cast<std::uint8_t>(arguments[0] & 0x7F);
  decoded.flags = static_cast<std::uint8_t>(arguments[1] & 0x7F);
  // Taken as they come, without a range test, as the scheduler itself reads them.
  decoded.hour = static_cast<unsigned>((arguments[2] & 0xFF) - 0x41) & 0xFF;
  // Counts from 0x41 as zero: 0x5E gives 29. A lower unit wraps within the byte, so 0x40 gives
  // 255.
  decoded.minute = static_cast<unsigned>((arguments[3] & 0xFF) - 0x41) & 0xFF;
  // A view into the caller's text, which must outlive the result; it is empty when the text has
  // exactly five units.
  decoded.command = arguments.substr(5);
  return decoded;
}

std::string day_names(std::uint8_t days) {
  std::string out;
  for (int d = 0; d < 7; ++d) {
    if (!(days & (1 << d))) continue;
    if (!out.empty()) out += ',';
    out += kDayNames[d];
  }
  return out.empty() ? "-" : out;
}

std::string option_names(std::uint8_t flags) {
  std::string out;
  // The table's order decides the output, not the bit order: 0x03 gives "enabled,wake".
  for (const auto& [bit, name] : kOptionNames) {
    if (!(flags & bit)) continue;
    if (!out.empty()) out += ',';
    out += name;
  }
  return out.empty() ? "-" : out;
}

}  // namespace device::tool
