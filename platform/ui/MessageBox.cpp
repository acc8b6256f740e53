// MessageBoxW: logged always; on screen when the process has one, else one line on stderr. It
// lives with the screen, above the system library that logs it, so the system library never
// needs to know that a screen exists.
#include <string>

#include "platform/core/Error.h"
#include "platform/system/MessageBox.h"
#include "platform/ui/ScreenRenderer.h"
#include "winerror.h"
#include "winuser.h"

namespace {

std::u16string_view view_of(LPCWSTR text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// The screen, if there is one; looking for it leaves the caller's last error as it was.
const MsRendererModule* screen() {
  const DWORD code = GetLastError();
  const std::string detail = platform::last_error_detail();
  const MsRendererModule* module = platform::ui::screen_renderer(nullptr);
  if (detail.empty()) {
    SetLastError(code);
  } else {
    platform::fail(code, detail);
  }
  return module;
}

}  // namespace

int MessageBoxW(HWND /*hWnd*/, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::u16string_view text = view_of(lpText);
  const std::u16string_view caption = view_of(lpCaption);
  platform::system::log_message_box(text, caption, uType);
  if (const MsRendererModule* module = screen()) {
    // A box without a caption is titled "Error".
    const std::u16string_view title = lpCaption != nullptr ? caption : std::u16string_view(u"Error");
    if (module->message_box(MsText{text.data(), text.size()}, MsText{title.data(), title.size()}) != 0) {
      return IDOK;
    }
  }
  platform::system::print_message_box(text, caption);
  return IDOK;
}
