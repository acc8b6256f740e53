// Curses input to the host's keys, characters and clicks.
#include "platform/ui/terminal/Input.h"

#include <curses.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/RendererModule.h"

namespace platform::ui::terminal {
namespace {

// How long the rest of an escape sequence may take to arrive after its Esc.
constexpr std::chrono::milliseconds kSequence{30};

// Builds a Key input even when code is 0, which callers use for a character without a virtual key
// and for a sequence nobody recognises.
Input key(std::uint32_t code, std::uint32_t modifiers = 0, wchar_t character = 0) {
  Input in;
  in.kind = Input::Kind::Key;
  in.vk = code;
  in.modifiers = modifiers;
  in.character = character;
  return in;
}

// xterm's modifier parameter: 1 + shift(1) + alt(2) + control(4).
std::uint32_t modifiers_of(int parameter) {
  // Parameters 0 and 1 mean no modifier; 6 leaves 5, which is shift and control.
  const int bits = parameter > 1 ? parameter - 1 : 0;
  std::uint32_t out = 0;
  if ((bits & 1) != 0) out |= MS_MOD_SHIFT;
  if ((bits & 2) != 0) out |= MS_MOD_ALT;
  if ((bits & 4) != 0) out |= MS_MOD_CONTROL;
  return out;
}

// Serves both forms decode_sequence() accepts, so "OP" and "[1;2P" both reach F1 through their
// last letter.
std::uint32_t final_key(char final) {
  switch (final) {
    case 'A': return MS_VK_UP;
    case 'B': return MS_VK_DOWN;
    case 'C': return MS_VK_RIGHT;
    case 'D': return MS_VK_LEFT;
    case 'H': return MS_VK_HOME;
    case 'F': return MS_VK_END;
    case 'P': return MS_VK_F1;
    case 'Q': return MS_VK_F1 + 1;
    case 'R': return MS_VK_F1 + 2;
    case 'S': return MS_VK_F1 + 3;
    default: return 0;
  }
}

// Home and End each have two numbers because terminals differ. Numbers 11 to 14 run on from F1, so
// 13 gives F1 + 2.
std::uint32_t tilde_key(int number) {
  switch (number) {
    case 1:
    case 7: return MS_VK_HOME;
    case 3: return MS_VK_DELETE;
    case 4:
    case 8: return MS_VK_END;
    case 5: return MS_VK_PRIOR;
    case 6: return MS_VK_NEXT;
    case 11:
    case 12:
    case 13:
    case 14: return MS_VK_F1 + static_cast<std::uint32_t>(number - 11);
    default: return 0;
  }
}

// Fixed codes are tried first, then function keys, a resize, and last the key's name; a code that
// matches none gives an input of kind None, which the dialog ignores.
Input curses_key(int code) {
  switch (code) {
    case KEY_UP: return key(MS_VK_UP);
    case KEY_DOWN: return key(MS_VK_DOWN);
    case KEY_LEFT: return key(MS_VK_LEFT);
    case KEY_RIGHT: return key(MS_VK_RIGHT);
    case KEY_SLEFT: return key(MS_VK_LEFT, MS_MOD_SHIFT);
    case KEY_SRIGHT: return key(MS_VK_RIGHT, MS_MOD_SHIFT);
    case KEY_HOME: return key(MS_VK_HOME);
    case KEY_END: return key(MS_VK_END);
    case KEY_SHOME: return key(MS_VK_HOME, MS_MOD_SHIFT);
    case KEY_SEND: return key(MS_VK_END, MS_MOD_SHIFT);
    case KEY_PPAGE: return key(MS_VK_PRIOR);
    case KEY_NPAGE: return key(MS_VK_NEXT);
    case KEY_BACKSPACE: return key(MS_VK_BACK);
    case KEY_DC: return key(MS_VK_DELETE);
    case KEY_BTAB: return key(MS_VK_TAB, MS_MOD_SHIFT);
    case KEY_ENTER: return key(MS_VK_RETURN);
    default: break;
  }
  // Both numberings are consecutive, so KEY_F(4) becomes MS_VK_F1 + 3.
  if (code >= KEY_F(1) && code <= KEY_F(12)) {
    return key(MS_VK_F1 + static_cast<std::uint32_t>(code - KEY_F(1)));
  }
  // Curses reports a new size as a key code; as its own kind it makes the dialog lay itself out
  // again instead of reaching the host as a key.
  if (code == KEY_RESIZE) {
    Input in;
    in.kind = Input::Kind::Resize;
    return in;
  }
  // A modified key the terminal's description names (kDN3 is Alt+Down): its name says which.
  const char* name = keyname(code);
  // Curses gives such keys their codes at run time, so there is no constant to switch on, and
  // keyname() may return null.
  if (name != nullptr && name[0] == 'k' && std::strlen(name) >= 3) {
    static constexpr struct {
      const char* prefix;
      std::uint32_t code;
    } kNames[] = {{"kUP", MS_VK_UP},     {"kDN", MS_VK_DOWN},  {"kLFT", MS_VK_LEFT},
                  {"kRIT", MS_VK_RIGHT}, {"kHOM", MS_VK_HOME}, {"kEND", MS_VK_END},
                  {"kDC", MS_VK_DELETE}};
    for (const auto& entry : kNames) {
      const std::size_t length = std::strlen(entry.prefix);
      if (std::strncmp(name, entry.prefix, length) == 0) {
        const char* digit = name + length;
        // The digit after the prefix is xterm's modifier parameter: the 5 in kRIT5 leaves 4, which
        // is control.
        return key(entry.code, *digit >= '2' && *digit <= '8' ? modifiers_of(*digit - '0') : 0);
      }
    }
  }
  return Input{};
}

// Call this only after KEY_MOUSE: getmouse() takes the waiting event off curses' queue, and when
// there is none the result is of kind None.
Input mouse() {
  MEVENT event{};
  if (getmouse(&event) != OK) return Input{};
  Input in;
  in.kind = Input::Kind::Mouse;
  in.row = event.y;
  in.col = event.x;
  const mmask_t state = event.bstate;
  // Curses may join a press and its release into one click, so either counts as the button going
  // down.
  if ((state & (BUTTON1_PRESSED | BUTTON1_CLICKED)) != 0) {
    in.button = 1;
  } else if ((state & (BUTTON3_PRESSED | BUTTON3_CLICKED)) != 0) {
    in.button = 3;
  } else if ((state & BUTTON4_PRESSED) != 0) {
    in.button = 4;
#ifdef BUTTON5_PRESSED
  } else if ((state & BUTTON5_PRESSED) != 0) {
    in.button = 5;
#endif
  } else {
    // A release on its own, among other events, ends here and is dropped, so it does not act a
    // second time.
    return Input{};
  }
  return in;
}

// Enter may arrive as CR or LF and Backspace as DEL or BS, so both forms map to one key. These
// keys carry no character, so the host gets only the key event for them.
Input character_key(wchar_t c) {
  switch (c) {
    case L'\t': return key(MS_VK_TAB);
    case L'\r':
    case L'\n': return key(MS_VK_RETURN);
    case 0x7F:
    case 0x08: return key(MS_VK_BACK);
    // Space is both a key, which presses buttons, and a character, which a field takes as text.
    case L' ': return key(MS_VK_SPACE, 0, L' ');
    case 0x0C: {
      Input in;
      in.kind = Input::Kind::Redraw;
      return in;
    }
    default: break;
  }
  // The remaining control characters have no key here and are dropped.
  if (c < 0x20) return Input{};
  std::uint32_t code = 0;
  // A virtual key names the key and not its case: 'a' and 'A' both give MS_VK_A and differ only in
  // the character. Anything else, such as an accented letter, keeps code 0 and travels as its
  // character alone.
  if (c >= L'0' && c <= L'9') code = MS_VK_0 + static_cast<std::uint32_t>(c - L'0');
  if (c >= L'a' && c <= L'z') code = MS_VK_A + static_cast<std::uint32_t>(c - L'a');
  if (c >= L'A' && c <= L'Z') code = MS_VK_A + static_cast<std::uint32_t>(c - L'A');
  return key(code, 0, c);
}

// What follows an Esc: nothing (Esc itself), a sequence, or a key pressed with Alt.
Input after_escape() {
  // The time limit stays on stdscr for later reads too, so every branch below must run on to the
  // reset at the end; a return in between would leave read_input() giving up after 30 ms.
  timeout(static_cast<int>(kSequence.count()));
  wint_t c = 0;
  int kind = wget_wch(stdscr, &c);
  Input in;
  if (kind == ERR) {
    in = key(MS_VK_ESCAPE);
  } else if (kind == KEY_CODE_YES) {
    in = curses_key(static_cast<int>(c));
    // A resize can arrive here as well and must pass through unchanged.
    if (in.kind == Input::Kind::Key) in.modifiers |= MS_MOD_ALT;
  } else if (c == L'[' || c == L'O') {
    // The introducer is kept because decode_sequence() expects it as the first character.
    std::string sequence(1, static_cast<char>(c));
    // Parameters, then one final byte.
    while (sequence.size() < 16) {
      kind = wget_wch(stdscr, &c);
      // A timeout, a curses key code or a character outside ASCII cuts the sequence short, and
      // what was gathered is decoded as it stands.
      if (kind != OK || c > 0x7E) break;
      sequence += static_cast<char>(c);
      // Digits and semicolons lie below 0x40, so the first byte from there up ends the sequence.
      if (c >= 0x40) break;
    }
    in = decode_sequence(sequence.c_str());
  } else if (c == 0x1B) {
    // Two Esc keys in quick succession (a list's, then the dialog's): the second starts anew.
    unget_wch(static_cast<wchar_t>(c));
    in = key(MS_VK_ESCAPE);
  } else {
    in = character_key(static_cast<wchar_t>(c));
    // Ctrl+L gives a Redraw and some control characters give None; neither takes a modifier.
    if (in.kind == Input::Kind::Key) {
      in.modifiers |= MS_MOD_ALT;
      in.character = 0;  // Alt+letter types nothing
    }
  }
  // Back to waiting without limit for the next read.
  timeout(-1);
  return in;
}

}  // namespace

// For "[1;3B" the parameters are "1;3", so first is 1, second is 3 and the final B gives Down with
// Alt. For "[3~" second keeps its default of 1, giving Delete without modifiers.
Input decode_sequence(const char* sequence) {
  const std::string text = sequence != nullptr ? sequence : "";
  if (text.size() < 2 || (text[0] != '[' && text[0] != 'O')) return key(0);
  const char final = text.back();
  const std::string parameters = text.substr(1, text.size() - 2);
  int first = 0;
  int second = 1;
  const std::size_t semicolon = parameters.find(';');
  // atoi() stops at the semicolon, so only the first number is read here.
  if (!parameters.empty()) first = std::atoi(parameters.c_str());
  if (semicolon != std::string::npos) second = std::atoi(parameters.c_str() + semicolon + 1);
  if (final == '~') return key(tilde_key(first), modifiers_of(second));
  if (final == 'Z') return key(MS_VK_TAB, MS_MOD_SHIFT);
  return key(final_key(final), modifiers_of(semicolon != std::string::npos ? second : 1));
}

namespace {

// A wait for a key that ends without one is a signal, or a terminal that has hung up: its reads
// come back at once for ever, so the dialog must end rather than wait again.
bool hung_up() {
  pollfd terminal{STDIN_FILENO, POLLIN, 0};
  // The zero timeout makes this a check that does not wait. poll() reports these three conditions
  // without being asked for them, while after a mere signal they stay clear and the caller goes on
  // reading.
  return ::poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace

// An ERR without a hang-up returns kind None, so the caller simply draws again and comes back.
Input read_input() {
  wint_t c = 0;
  const int kind = wget_wch(stdscr, &c);
  if (kind == ERR) {
    Input in;
    if (hung_up()) in.kind = Input::Kind::Closed;
    return in;
  }
  if (kind == KEY_CODE_YES) {
    // The code says only that a mouse event waits; its cell and button must be fetched separately.
    if (c == KEY_MOUSE) return mouse();
    return curses_key(static_cast<int>(c));
  }
  // An Esc is ambiguous until the next input arrives or the time runs out, so it cannot be
  // answered from this character alone.
  if (c == 0x1B) return after_escape();
  return character_key(static_cast<wchar_t>(c));
}

}  // namespace platform::ui::terminal
