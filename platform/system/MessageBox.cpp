// MessageBoxW without a screen: the message goes to the event log and to stderr.
#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/core/Text.h"
#include "platform/system/EventLog.h"
#include "winuser.h"

namespace {

std::u16string_view view_of(LPCWSTR text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

}  // namespace

int MessageBoxW(HWND /*hWnd*/, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::u16string_view text = view_of(lpText);
  const std::u16string_view caption = view_of(lpCaption);
  platform::system::log_quietly(platform::notify::event_kind::kMessage,
                                platform::notify::JsonLine()
                                    .text("caption", caption)
                                    .text("text", text)
                                    .number("type", uType));
  std::string line = "Morrowset message: ";
  if (!caption.empty()) line += platform::text::to_host(caption) + ": ";
  line += platform::text::to_host(text);
  // One line per message, whatever the text holds.
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  line += '\n';
  std::fputs(line.c_str(), stderr);
  return IDOK;
}
