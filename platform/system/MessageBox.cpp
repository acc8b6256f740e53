// A message box's event-log record and its stderr line.
#include "platform/system/MessageBox.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/core/Text.h"
#include "platform/system/EventLog.h"

namespace platform::system {

void log_message_box(std::u16string_view text, std::u16string_view caption, unsigned type) {
  log_quietly("message", {{"caption", log_text(caption)}, {"text", log_text(text)}, {"type", type}});
}

void print_message_box(std::u16string_view text, std::u16string_view caption) {
  std::string line = "Morrowset message: ";
  if (!caption.empty()) line += platform::text::to_host(caption) + ": ";
  line += platform::text::to_host(text);
  std::replace_if(line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

}  // namespace platform::system
