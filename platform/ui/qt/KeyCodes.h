// Qt's keys as the Win32 virtual-key codes and modifier bits the host's key events carry.
#pragma once
#include <QKeyEvent>
#include <cstdint>

namespace platform::ui::qt {

// The virtual-key code of the key in `event`, or 0 for a key that has none (a dead key, a key of
// a script without Latin letters that types text only).
std::uint32_t virtual_key(const QKeyEvent& event);

// MS_MOD_SHIFT, MS_MOD_CONTROL and MS_MOD_ALT from Qt's modifiers; Backtab carries Shift.
std::uint32_t modifier_bits(const QKeyEvent& event);

}  // namespace platform::ui::qt
