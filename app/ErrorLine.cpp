// The program's lines on stderr.
#include "app/ErrorLine.h"

#include <cstdio>

#include "windows.h"

// Converts UTF-16 text to UTF-8 by measuring first and converting second; the system's message for
// the last error takes the same path, and callers append it to the line they print.
std::string HostText(LPCWSTR text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) {
    return {};
  }
  // With length -1 the measured size counts the terminator: "ab" gives 3, and the last byte is
  // dropped below.
  std::string bytes(static_cast<std::size_t>(size), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, text, -1, bytes.data(), size, nullptr, nullptr);
  bytes.pop_back();  // the terminator
  return bytes;
}

std::string LastErrorText() {
  WCHAR why[256] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 GetLastError(), 0, why, 256, nullptr);
  return HostText(why);
}

void ErrorLine(const std::string& text) {
  std::string line = "morrowset: " + text;
  for (char& c : line) {
    if (c == '\n' || c == '\r') {
      c = ' ';
    }
  }
  line += '\n';
  std::fputs(line.c_str(), stderr);
}
