// The terminal's input as the host's user events: keys as Win32 virtual-key codes with their
// modifiers and the character they type, mouse buttons at a cell, and a change of size.
#pragma once
#include <cstdint>

namespace platform::ui::terminal {

struct Input {
  // Redraw: Ctrl+L. Closed: the terminal hung up (its other side closed): no key can come again.
  enum class Kind { None, Key, Mouse, Resize, Redraw, Closed };
  Kind kind = Kind::None;
  std::uint32_t vk = 0;         // Key: an MS_VK_* virtual key (0 for a character without one)
  std::uint32_t modifiers = 0;  // Key: MS_MOD_* bits
  wchar_t character = 0;        // Key: the character it types, 0 for none
  int row = 0, col = 0;         // Mouse: the screen cell
  int button = 0;               // Mouse: 1 left, 3 right, 4 wheel up, 5 wheel down
};

// Waits for the next input on the curses screen; Closed once the terminal has hung up. An Esc alone
// is Esc; Esc followed at once by a key is that key with Alt, as terminals send Alt; xterm's
// modifier sequences ("\e[1;3B") are read whether or not the terminal's description names them.
Input read_input();

// The key that a terminal's escape sequence after "\e" stands for (`sequence` without the Esc,
// such as "[1;3B" or "OS"), for sequences the terminal's description does not name; a Key input
// with vk 0 when it names none.
Input decode_sequence(const char* sequence);

}  // namespace platform::ui::terminal
