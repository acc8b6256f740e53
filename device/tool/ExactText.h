// Host text the tool hands to the device: taken only when it comes back to the host byte for
// byte, so a program's name or arguments never arrive altered.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace device::tool {

// The device text of `host` when converting it back gives exactly `host` (any bytes do, those
// that are not UTF-8 as escapes) and it holds no NUL. Null otherwise, with `why` saying where
// (`what` names the text, e.g. "--arguments").
std::optional<std::u16string> exact_device_text(std::string_view host, std::string_view what,
                                                std::string& why);

}  // namespace device::tool
