// The program's lines on stderr: one line each, whatever the text holds.
#pragma once
#include <string>

#include "wintypes.h"

// The host's bytes of text (the bytes it was made from, when it came from the host).
std::string HostText(LPCWSTR text);

// The text of the last error: what failed and why, as the platform said it.
std::string LastErrorText();

// Writes "morrowset: <text>" and a line end to stderr, with any line end inside the text made a
// space so that the message stays one line.
void ErrorLine(const std::string& text);
