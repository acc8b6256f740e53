// The editor mode: the dialog, or one line saying why it cannot open.
#include "app/EditorMode.h"

#include <cstdio>
#include <string>

#include "editor/MainDlg.h"
#include "windows.h"

namespace {

// The line is for a terminal; its text is plain ASCII in practice, anything else shows as '?'.
std::string Narrow(const WCHAR* text) {
  std::string line;
  for (; *text != 0; ++text) {
    line += *text < 0x80 ? static_cast<char>(*text) : '?';
  }
  return line;
}

}  // namespace

int RunEditor() {
  CMainDlg dialog(nullptr);
  if (dialog.DoModal() != -1) {
    return 0;
  }
  WCHAR why[256] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, why, 256, nullptr);
  const std::string line = "morrowset: the editor cannot open: " + Narrow(why) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}
