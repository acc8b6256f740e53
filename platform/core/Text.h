// Lossless conversions between the device's UTF-16 and the host's UTF-8.
// Unpaired surrogates travel in the generalised (WTF-8) form, so any code-unit string survives
// a round trip; well-formed text is plain UTF-8.
#pragma once
#include <string>
#include <string_view>

#include "wintypes.h"

namespace platform::text {

std::string to_host(std::u16string_view device);
// Bytes that are not WTF-8 each become one code unit (0xDC00 + byte), so nothing is dropped.
// A surrogate in three bytes decodes to that code unit as it is, even when a lead and a trail
// follow each other (strict WTF-8 would not write them so; they become a well-formed pair).
std::u16string to_device(std::string_view host);

}  // namespace platform::text
