// What a message box leaves behind, with or without a screen: its record in the event log and,
// without a screen, its one line on stderr.
#pragma once
#include <string_view>

namespace platform::system {

// Logs the box as kind "message" (caption, text, type); the caller's last error stays as it was.
void log_message_box(std::u16string_view text, std::u16string_view caption, unsigned type);

// The box for a process without a screen: "Morrowset message: <caption>: <text>" on stderr, one
// line whatever the text holds.
void print_message_box(std::u16string_view text, std::u16string_view caption);

}  // namespace platform::system
