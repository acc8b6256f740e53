// The host's UTF-16 text as the wide characters curses draws.
#pragma once
#include <string>

#include "platform/ui/RendererModule.h"

namespace platform::ui::terminal {

// A copy of the text (valid only until the next call into the host), surrogate pairs joined;
// a lone surrogate shows as U+FFFD.
std::wstring to_wide(const MsText& text);

// A typed character as the UTF-16 units the host takes: two for one beyond the BMP.
std::u16string to_units(wchar_t character);

}  // namespace platform::ui::terminal
