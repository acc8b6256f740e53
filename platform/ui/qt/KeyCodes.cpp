// Qt keys to Win32 virtual-key codes, as the renderer boundary names them.
#include "platform/ui/qt/KeyCodes.h"

#include <utility>

#include "platform/ui/RendererModule.h"

namespace platform::ui::qt {
namespace {

// clang-format off
constexpr std::pair<int, std::uint32_t> kKeys[] = {
    {Qt::Key_Backspace, MS_VK_BACK},      {Qt::Key_Tab, MS_VK_TAB},
    {Qt::Key_Backtab, MS_VK_TAB},         {Qt::Key_Clear, MS_VK_CLEAR},
    {Qt::Key_Return, MS_VK_RETURN},       {Qt::Key_Enter, MS_VK_RETURN},
    {Qt::Key_Shift, MS_VK_SHIFT},         {Qt::Key_Control, MS_VK_CONTROL},
    {Qt::Key_Alt, MS_VK_MENU},            {Qt::Key_Pause, MS_VK_PAUSE},
    {Qt::Key_CapsLock, MS_VK_CAPITAL},    {Qt::Key_Escape, MS_VK_ESCAPE},
    {Qt::Key_Space, MS_VK_SPACE},         {Qt::Key_PageUp, MS_VK_PRIOR},
    {Qt::Key_PageDown, MS_VK_NEXT},       {Qt::Key_End, MS_VK_END},
    {Qt::Key_Home, MS_VK_HOME},           {Qt::Key_Left, MS_VK_LEFT},
    {Qt::Key_Up, MS_VK_UP},               {Qt::Key_Right, MS_VK_RIGHT},
    {Qt::Key_Down, MS_VK_DOWN},           {Qt::Key_Print, MS_VK_SNAPSHOT},
    {Qt::Key_Insert, MS_VK_INSERT},       {Qt::Key_Delete, MS_VK_DELETE},
    {Qt::Key_Help, MS_VK_HELP},           {Qt::Key_Meta, MS_VK_LWIN},
    {Qt::Key_Menu, MS_VK_APPS},           {Qt::Key_NumLock, MS_VK_NUMLOCK},
    {Qt::Key_ScrollLock, MS_VK_SCROLL},
    // The punctuation keys of a US layout, by the character they type unshifted or shifted.
    {Qt::Key_Semicolon, MS_VK_OEM_1},     {Qt::Key_Colon, MS_VK_OEM_1},
    {Qt::Key_Plus, MS_VK_OEM_PLUS},       {Qt::Key_Equal, MS_VK_OEM_PLUS},
    {Qt::Key_Comma, MS_VK_OEM_COMMA},     {Qt::Key_Less, MS_VK_OEM_COMMA},
    {Qt::Key_Minus, MS_VK_OEM_MINUS},     {Qt::Key_Underscore, MS_VK_OEM_MINUS},
    {Qt::Key_Period, MS_VK_OEM_PERIOD},   {Qt::Key_Greater, MS_VK_OEM_PERIOD},
    {Qt::Key_Slash, MS_VK_OEM_2},         {Qt::Key_Question, MS_VK_OEM_2},
    {Qt::Key_QuoteLeft, MS_VK_OEM_3},     {Qt::Key_AsciiTilde, MS_VK_OEM_3},
    {Qt::Key_BracketLeft, MS_VK_OEM_4},   {Qt::Key_BraceLeft, MS_VK_OEM_4},
    {Qt::Key_Backslash, MS_VK_OEM_5},     {Qt::Key_Bar, MS_VK_OEM_5},
    {Qt::Key_BracketRight, MS_VK_OEM_6},  {Qt::Key_BraceRight, MS_VK_OEM_6},
    {Qt::Key_Apostrophe, MS_VK_OEM_7},    {Qt::Key_QuoteDbl, MS_VK_OEM_7},
};
// clang-format on

}  // namespace

// Digits, letters and function keys are mapped by their distance from the first of their range,
// the other keys by a search of kKeys. On 0, handle_key sends no key event, but the text of a
// press still goes out as characters.
std::uint32_t virtual_key(const QKeyEvent& event) {
  const int key = event.key();
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    const auto digit = static_cast<std::uint32_t>(key - Qt::Key_0);
    // The keypad's digits have their own codes, as Win32 gives them with Num Lock on.
    if (event.modifiers() & Qt::KeypadModifier) return MS_VK_NUMPAD0 + digit;
    return MS_VK_0 + digit;
  }
  // Qt reports one key for both cases of a letter, so the code doesn't tell them apart; the case
  // travels in the event's text. Key_C is 2 past Key_A and gives MS_VK_A + 2.
  if (key >= Qt::Key_A && key <= Qt::Key_Z)
    return MS_VK_A + static_cast<std::uint32_t>(key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return MS_VK_F1 + static_cast<std::uint32_t>(key - Qt::Key_F1);
  // Qt names a punctuation key by the character it types, so two Qt keys can share one code:
  // Key_Semicolon and Key_Colon both give MS_VK_OEM_1. No Qt key is listed twice, so the order of
  // the rows doesn't matter.
  for (const auto& [qt_key, vk] : kKeys) {
    if (qt_key == key) return vk;
  }
  return 0;
}

// Meta and the keypad flag are dropped here; virtual_key has already used the latter to choose a
// digit's code.
std::uint32_t modifier_bits(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  std::uint32_t bits = 0;
  // Qt can report Shift+Tab as Key_Backtab, which kKeys maps to the same code as Tab. This bit is
  // then what tells the host to go backwards, even if the event lacks ShiftModifier.
  if ((mods & Qt::ShiftModifier) || event.key() == Qt::Key_Backtab) bits |= MS_MOD_SHIFT;
  if (mods & Qt::ControlModifier) bits |= MS_MOD_CONTROL;
  if (mods & Qt::AltModifier) bits |= MS_MOD_ALT;
  return bits;
}

}  // namespace platform::ui::qt
