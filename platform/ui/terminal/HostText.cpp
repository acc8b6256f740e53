// UTF-16 to and from the wide characters of the terminal.
#include "platform/ui/terminal/HostText.h"

namespace platform::ui::terminal {

// Null units give an empty string whatever the length says.
std::wstring to_wide(const MsText& text) {
  std::wstring out;
  if (text.units == nullptr) return out;
  out.reserve(text.length);
  for (std::size_t i = 0; i < text.length; ++i) {
    const char16_t unit = text.units[i];
    // The bound is checked before the next unit is read, so a high surrogate at the end counts as
    // a lone one.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.length && text.units[i + 1] >= 0xDC00 &&
        text.units[i + 1] <= 0xDFFF) {
      // The increment consumes the low half too: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      const char32_t low = text.units[++i];
      out += static_cast<wchar_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      out += static_cast<wchar_t>(0xFFFD);
    } else {
      out += static_cast<wchar_t>(unit);
    }
  }
  return out;
}

std::u16string to_units(wchar_t character) {
  const auto code = static_cast<char32_t>(character);
  if (code < 0x10000) return std::u16string(1, static_cast<char16_t>(code));
  const char32_t offset = code - 0x10000;
  // The reverse of to_wide(): 0x1F600 leaves offset 0xF600, whose upper bits 0x3D and lower ten
  // bits 0x200 give D83D DE00.
  return {static_cast<char16_t>(0xD800 + (offset >> 10)),
          static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

}  // namespace platform::ui::terminal
