// MessageBoxW: every box goes to the event log, then on screen when the program has one, else to
// stderr as one line.
#include "platform/system/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "platform/notify/EventLog.h"
#include "winuser.h"

namespace {

platform::system::ScreenBox g_screen_box = nullptr;

struct Held {
  std::u16string text;
  std::u16string caption;
  bool has_caption = false;
  UINT type = MB_OK;
  bool operator==(const Held&) const = default;
};
int g_holding = 0;
std::vector<Held> g_held;

std::u16string_view view_of(LPCWSTR text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

namespace platform::system {

void set_screen_box(ScreenBox box) { g_screen_box = box; }

}  // namespace platform::system

namespace {

int show(std::u16string_view text, LPCWSTR lpCaption, UINT uType) {
  const std::u16string_view caption = view_of(lpCaption);
  platform::notify::log_quietly(platform::notify::event_kind::kMessage,
                                platform::notify::JsonLine()
                                    .text("caption", caption)
                                    .text("text", text)
                                    .number("type", uType));
  // On screen, a box without a caption is titled "Error".
  if (g_screen_box != nullptr &&
      g_screen_box(text, lpCaption != nullptr ? caption : std::u16string_view(u"Error")) != 0) {
    return IDOK;
  }
  std::string line = "Morrowset message: ";
  if (!caption.empty()) line += platform::core::to_host(caption) + ": ";
  line += platform::core::to_host(text);
  // One line per message, whatever the text holds.
  std::replace_if(
      line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  line += '\n';
  std::fputs(line.c_str(), stderr);
  return IDOK;
}

}  // namespace

namespace platform::system {

HeldBoxes::HeldBoxes() { ++g_holding; }

HeldBoxes::~HeldBoxes() {
  if (--g_holding > 0) return;
  const std::vector<Held> held = std::move(g_held);
  g_held.clear();
  for (const Held& box : held) {
    (void)show(box.text, box.has_caption ? box.caption.c_str() : nullptr, box.type);
  }
}

}  // namespace platform::system

int MessageBoxW(HWND /*hWnd*/, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  // Only a box whose one answer is known can wait.
  if (g_holding > 0 && (uType & 0x0F) == MB_OK) {
    Held box{std::u16string(view_of(lpText)), std::u16string(view_of(lpCaption)),
             lpCaption != nullptr, uType};
    if (std::find(g_held.begin(), g_held.end(), box) == g_held.end()) {
      g_held.push_back(std::move(box));
    }
    return IDOK;
  }
  return show(view_of(lpText), lpCaption, uType);
}
