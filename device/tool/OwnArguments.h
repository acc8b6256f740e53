// Recognising the scheduler's own argument string in a notification, for `list`: the tool sits
// beside the platform, below the schedule code, so it reads the five code units itself.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace device::tool {

struct OwnArguments {
  std::uint8_t days = 0;   // bit n = weekday n, 0 Sunday
  std::uint8_t flags = 0;  // 0x01 wake, 0x02 enabled, 0x04 suspend
  unsigned hour = 0;
  unsigned minute = 0;
  std::u16string_view command;  // within the argument text decoded
};

// Null unless the text is an argument string this program writes: at least five code units,
// a space at position 4, the marker bit 0x80 in positions 0 and 1.
std::optional<OwnArguments> decode_own_arguments(std::u16string_view arguments);

// The short weekday names, Sunday first as the mask counts.
inline constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Each option bit with its name, in the order they are listed.
struct OptionName {
  std::uint8_t bit;
  const char* name;
};
inline constexpr OptionName kOptionNames[3] = {
    {0x02, "enabled"}, {0x01, "wake"}, {0x04, "suspend"}};

// "Mon,Tue" style, Sunday first as the mask counts; "-" for none.
std::string day_names(std::uint8_t days);
// "enabled,wake,suspend" for the set options; "-" for none.
std::string option_names(std::uint8_t flags);

}  // namespace device::tool
