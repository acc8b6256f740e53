// The boundary between the dialog framework and a renderer module (a shared object loaded with
// dlopen the first time a screen is needed). The framework links the C++ run-time statically and a
// module may bring its own shared one, so nothing but plain data and function pointers crosses it:
// no C++ object, no exception, no allocation that the other side frees.
//
// The framework's control model is the one truth about every control. A module draws the model as
// the host describes it and turns its toolkit's input into the host's user events; after each event
// it reads the model again and redraws. Positions and sizes are dialog units; the module maps them
// to its screen (pixels from the dialog font's base units, or character cells).
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

extern "C" {

// Raised whenever a field or a function is added, so that a stale module is refused, not misread.
constexpr std::uint32_t MS_RENDERER_ABI_VERSION = 2;

// UTF-16 text owned by the host, valid until the next call into the host.
struct MsText {
  const char16_t* units;
  std::size_t length;
};

// The enumerations are 32-bit integers on the boundary, whatever a module's compiler.
enum class MsControlKind : std::int32_t {
  Static = 0,
  PushButton = 1,
  CheckBox = 2,
  Edit = 3,
  ComboBox = 4,
  UpDown = 5,
};

// The static controls' ID: a template gives it to every label that the program never addresses.
constexpr std::int32_t MS_ID_STATIC = 0xFFFF;

// The style bits of a control's view that a module reads, with Win32's values.
constexpr std::uint32_t MS_WS_BORDER = 0x00800000;
// A static control's alignment is the style's low two bits.
constexpr std::uint32_t MS_SS_ALIGNMASK = 0x3;
constexpr std::uint32_t MS_SS_LEFT = 0x0;
constexpr std::uint32_t MS_SS_CENTER = 0x1;
constexpr std::uint32_t MS_SS_RIGHT = 0x2;

// One control as the model holds it now. Fields that a kind does not use are 0 (or -1 where -1
// means "none").
struct MsControlView {
  MsControlKind kind;
  std::int32_t id;            // the template's control ID (MS_ID_STATIC for statics)
  std::int32_t x, y, cx, cy;  // dialog units, after up-down alignment has moved its buddy
  std::uint32_t style;        // the template's style bits
  MsText text;                // window text: a button's label, an edit's or a combo's field
  std::int32_t visible;
  std::int32_t enabled;
  std::int32_t focused;    // this control (a combo: its edit field) has the focus
  std::int32_t checked;    // check box: 0 clear, 1 checked
  std::int32_t pressed;    // push button or check box held down by Space or the mouse
  std::int32_t sel_start;  // edit or combo field: selection in UTF-16 units; the caret is sel_end
  std::int32_t sel_end;
  std::int32_t scroll;      // first visible unit of an edit field that scrolls horizontally
  std::int32_t item_count;  // combo: items in its list, read with MsDialogHost::item
  std::int32_t cur_sel;     // combo: selected item, -1 for none
  std::int32_t dropped;     // combo: its list is open
  std::int32_t list_hot;    // combo: the item highlighted in the open list, -1 for none
  std::int32_t buddy;       // up-down: the index of its buddy control, -1 for none
};

struct MsDialogView {
  MsText caption;
  MsText font_name;  // as the template names it ("MS Shell Dlg" means the desktop's UI font)
  std::int32_t font_points;
  std::int32_t x, y, cx, cy;  // dialog units
  std::int32_t control_count;
  std::int32_t ended;  // EndDialog was called: the module returns from run_dialog
  // One line the module shows beside the dialog, empty for none: why this screen was chosen
  // when the one the user has could not be used.
  MsText notice;
};

// Modifier bits of a key event.
constexpr std::uint32_t MS_MOD_SHIFT = 0x1;
constexpr std::uint32_t MS_MOD_CONTROL = 0x2;
constexpr std::uint32_t MS_MOD_ALT = 0x4;

// The Win32 virtual-key codes a key event carries, with Win32's values. A module sees nothing of
// the program's Win32-style surface, so the codes it sends are named here.
constexpr std::uint32_t MS_VK_BACK = 0x08;
constexpr std::uint32_t MS_VK_TAB = 0x09;
constexpr std::uint32_t MS_VK_CLEAR = 0x0C;
constexpr std::uint32_t MS_VK_RETURN = 0x0D;
constexpr std::uint32_t MS_VK_SHIFT = 0x10;
constexpr std::uint32_t MS_VK_CONTROL = 0x11;
constexpr std::uint32_t MS_VK_MENU = 0x12;  // Alt
constexpr std::uint32_t MS_VK_PAUSE = 0x13;
constexpr std::uint32_t MS_VK_CAPITAL = 0x14;  // Caps Lock
constexpr std::uint32_t MS_VK_ESCAPE = 0x1B;
constexpr std::uint32_t MS_VK_SPACE = 0x20;
constexpr std::uint32_t MS_VK_PRIOR = 0x21;  // Page Up
constexpr std::uint32_t MS_VK_NEXT = 0x22;   // Page Down
constexpr std::uint32_t MS_VK_END = 0x23;
constexpr std::uint32_t MS_VK_HOME = 0x24;
constexpr std::uint32_t MS_VK_LEFT = 0x25;
constexpr std::uint32_t MS_VK_UP = 0x26;
constexpr std::uint32_t MS_VK_RIGHT = 0x27;
constexpr std::uint32_t MS_VK_DOWN = 0x28;
constexpr std::uint32_t MS_VK_SNAPSHOT = 0x2C;  // Print Screen
constexpr std::uint32_t MS_VK_INSERT = 0x2D;
constexpr std::uint32_t MS_VK_DELETE = 0x2E;
constexpr std::uint32_t MS_VK_HELP = 0x2F;
constexpr std::uint32_t MS_VK_0 = 0x30;  // the digit keys 0 to 9 follow in order
constexpr std::uint32_t MS_VK_A = 0x41;  // the letter keys A to Z follow in order
constexpr std::uint32_t MS_VK_LWIN = 0x5B;
constexpr std::uint32_t MS_VK_APPS = 0x5D;     // the menu key
constexpr std::uint32_t MS_VK_NUMPAD0 = 0x60;  // the keypad's 1 to 9 follow in order
constexpr std::uint32_t MS_VK_F1 = 0x70;       // F2 to F24 follow in order
constexpr std::uint32_t MS_VK_NUMLOCK = 0x90;
constexpr std::uint32_t MS_VK_SCROLL = 0x91;
// The punctuation keys of a US layout, by the characters they type unshifted and shifted.
constexpr std::uint32_t MS_VK_OEM_1 = 0xBA;       // ; :
constexpr std::uint32_t MS_VK_OEM_PLUS = 0xBB;    // = +
constexpr std::uint32_t MS_VK_OEM_COMMA = 0xBC;   // , <
constexpr std::uint32_t MS_VK_OEM_MINUS = 0xBD;   // - _
constexpr std::uint32_t MS_VK_OEM_PERIOD = 0xBE;  // . >
constexpr std::uint32_t MS_VK_OEM_2 = 0xBF;       // / ?
constexpr std::uint32_t MS_VK_OEM_3 = 0xC0;       // ` ~
constexpr std::uint32_t MS_VK_OEM_4 = 0xDB;       // [ {
constexpr std::uint32_t MS_VK_OEM_5 = 0xDC;       // \ |
constexpr std::uint32_t MS_VK_OEM_6 = 0xDD;       // ] }
constexpr std::uint32_t MS_VK_OEM_7 = 0xDE;       // ' "

// Parts of a control that a click can hit.
enum class MsClickPart : std::int32_t {
  Body = 0,        // the control itself (a button, a check box, an edit or combo field)
  DropButton = 1,  // combo: the arrow that opens or closes its list
  ListItem = 2,    // combo: an item of the open list (the click's `value`)
  Up = 3,          // up-down: the upper arrow
  Down = 4,        // up-down: the lower arrow
  Outside = 5,     // anywhere else in the dialog: closes an open combo list
};

// What the framework offers a module while a dialog runs. Every call comes from the thread that
// called run_dialog. None of them throws: a failure inside the host while it handles an event
// ends the dialog (the view's `ended`), and run_dialog's caller learns what failed.
struct MsDialogHost {
  void* context;
  void (*dialog)(void* context, MsDialogView* out);
  void (*control)(void* context, std::int32_t index,
                  MsControlView* out);  // index in template order
  void (*item)(void* context, std::int32_t index, std::int32_t item, MsText* out);
  // User input. `vk` is a virtual-key code (MS_VK_TAB, MS_VK_RETURN, MS_VK_ESCAPE, MS_VK_SPACE,
  // the arrows, MS_VK_HOME, MS_VK_END, MS_VK_BACK, MS_VK_DELETE, F4 ...); a key that types text
  // also sends `character` once for each UTF-16 unit, between its down and its up.
  void (*key)(void* context, std::uint32_t vk, std::uint32_t modifiers, std::int32_t down);
  void (*character)(void* context, char16_t unit);
  // A full press and release on a part of control `index`; `value` is the list item for
  // MsClickPart::ListItem and the caret position (UTF-16 units, -1 unknown) for a field's body. An
  // up-down's arrow is clicked as it goes down, and again for each repeat while it is held.
  void (*click)(void* context, std::int32_t index, MsClickPart part, std::int32_t value);
  void (*close)(void* context);    // the window's close button: the dialog's Cancel
  void (*painted)(void* context);  // called once, when the first frame is on the screen
};

struct MsRendererModule {
  std::uint32_t abi_version;  // MS_RENDERER_ABI_VERSION
  const char* name;           // "qt", "terminal"
  // Readies the screen. Returns 1, or 0 with one line (no newline) in `why` saying what is missing.
  std::int32_t (*open)(char* why, std::size_t why_size);
  // Shows the dialog and returns when the host's view says it ended; -1 if it could not be shown.
  std::int32_t (*run_dialog)(const MsDialogHost* host);
  // A modal box with the text, the caption and one OK button; returns 1 (IDOK), 0 on failure.
  std::int32_t (*message_box)(MsText text, MsText caption);
};

// Each module exports this one symbol.
using MsRendererEntry = const MsRendererModule* (*)();
const MsRendererModule* morrowset_renderer_module();
}

// For a module's open(): copies one line into the host's `why` buffer, cut to fit, always
// terminated.
inline void ms_write_why(char* why, std::size_t why_size, std::string_view line) {
  if (why == nullptr || why_size == 0) return;
  const std::size_t length = std::min(line.size(), why_size - 1);
  std::memcpy(why, line.data(), length);
  why[length] = '\0';
}
