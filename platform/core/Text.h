// Lossless conversions between the device's UTF-16 and the host's bytes (UTF-8 where they are
// text). Host bytes that are not UTF-8 travel as escapes and go back out byte for byte, so any
// name or argument taken from the host reaches the host again exactly as it was.
#pragma once
#include <string>
#include <string_view>

#include "wintypes.h"

namespace platform::core {

// Well-formed text as UTF-8. An escape (a lone U+DC80 to U+DCFF) as the one byte it stands for,
// and any other unpaired surrogate in the generalised (WTF-8) three bytes.
std::string to_host(std::u16string_view device);
// The inverse: to_host(to_device(bytes)) == bytes for any bytes. A byte that is not part of
// well-formed text becomes its escape (0xDC00 + byte). A surrogate in three bytes becomes that
// code unit only when to_host would write it back so (not in the escapes' range, not next to
// a surrogate it would pair with); otherwise its bytes are escapes. So every code-unit string
// without escapes comes back unchanged from the host too.
std::u16string to_device(std::string_view host);

}  // namespace platform::core
