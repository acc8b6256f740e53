// Qt keys to Win32 virtual-key codes. The codes are Win32's documented values; the module keeps
// its own table because nothing of the program's Win32-style surface is linked into it.
#include "platform/ui/qt/KeyCodes.h"

#include <utility>

#include "platform/ui/RendererModule.h"

namespace platform::ui::qt {
namespace {

// clang-format off
constexpr std::pair<int, std::uint32_t> kKeys[] = {
    {Qt::Key_Backspace, 0x08}, {Qt::Key_Tab, 0x09},      {Qt::Key_Backtab, 0x09},
    {Qt::Key_Clear, 0x0C},     {Qt::Key_Return, 0x0D},   {Qt::Key_Enter, 0x0D},
    {Qt::Key_Shift, 0x10},     {Qt::Key_Control, 0x11},  {Qt::Key_Alt, 0x12},
    {Qt::Key_Pause, 0x13},     {Qt::Key_CapsLock, 0x14}, {Qt::Key_Escape, 0x1B},
    {Qt::Key_Space, 0x20},     {Qt::Key_PageUp, 0x21},   {Qt::Key_PageDown, 0x22},
    {Qt::Key_End, 0x23},       {Qt::Key_Home, 0x24},     {Qt::Key_Left, 0x25},
    {Qt::Key_Up, 0x26},        {Qt::Key_Right, 0x27},    {Qt::Key_Down, 0x28},
    {Qt::Key_Print, 0x2C},     {Qt::Key_Insert, 0x2D},   {Qt::Key_Delete, 0x2E},
    {Qt::Key_Help, 0x2F},      {Qt::Key_Meta, 0x5B},     {Qt::Key_Menu, 0x5D},
    {Qt::Key_NumLock, 0x90},   {Qt::Key_ScrollLock, 0x91},
    // The punctuation keys of a US layout, by the character they type unshifted or shifted.
    {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Colon, 0xBA},    {Qt::Key_Plus, 0xBB},
    {Qt::Key_Equal, 0xBB},     {Qt::Key_Comma, 0xBC},    {Qt::Key_Less, 0xBC},
    {Qt::Key_Minus, 0xBD},     {Qt::Key_Underscore, 0xBD}, {Qt::Key_Period, 0xBE},
    {Qt::Key_Greater, 0xBE},   {Qt::Key_Slash, 0xBF},    {Qt::Key_Question, 0xBF},
    {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_AsciiTilde, 0xC0}, {Qt::Key_BracketLeft, 0xDB},
    {Qt::Key_BraceLeft, 0xDB}, {Qt::Key_Backslash, 0xDC}, {Qt::Key_Bar, 0xDC},
    {Qt::Key_BracketRight, 0xDD}, {Qt::Key_BraceRight, 0xDD},
};
// clang-format on

}  // namespace

std::uint32_t virtual_key(const QKeyEvent& event) {
  const int key = event.key();
  if (key == Qt::Key_Apostrophe || key == Qt::Key_QuoteDbl) return 0xDE;
  if (key >= Qt::Key_0 && key <= Qt::Key_9) {
    // The keypad's digits have their own codes, as Win32 gives them with Num Lock on.
    if (event.modifiers() & Qt::KeypadModifier)
      return 0x60 + static_cast<std::uint32_t>(key - Qt::Key_0);
    return static_cast<std::uint32_t>(key);
  }
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<std::uint32_t>(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
    return 0x70 + static_cast<std::uint32_t>(key - Qt::Key_F1);
  for (const auto& [qt_key, vk] : kKeys) {
    if (qt_key == key) return vk;
  }
  return 0;
}

std::uint32_t modifier_bits(const QKeyEvent& event) {
  const Qt::KeyboardModifiers mods = event.modifiers();
  std::uint32_t bits = 0;
  if ((mods & Qt::ShiftModifier) || event.key() == Qt::Key_Backtab) bits |= MS_MOD_SHIFT;
  if (mods & Qt::ControlModifier) bits |= MS_MOD_CONTROL;
  if (mods & Qt::AltModifier) bits |= MS_MOD_ALT;
  return bits;
}

}  // namespace platform::ui::qt
