// Refusing host text that the device could not give back unchanged.
#include "device/tool/ExactText.h"

#include <cstdio>

#include "platform/core/Text.h"

namespace device::tool {

std::optional<std::u16string> exact_device_text(std::string_view host, std::string_view what,
                                                std::string& why) {
  // The text is converted to the device's form and back, and the two host texts are compared.
  std::u16string device = platform::core::to_device(host);
  const std::string back = platform::core::to_host(device);
  // Ends at the first byte that differs, the first NUL, or the end of the shorter text.
  std::size_t at = 0;
  while (at < host.size() && at < back.size() && host[at] == back[at] && host[at] != '\0') ++at;
  // The sizes are compared too, since `back` could match all of `host` and then run on.
  if (at == host.size() && back.size() == host.size()) return device;
  if (at < host.size() && host[at] == '\0') {
    why = std::string(what) + " holds a NUL at offset " + std::to_string(at) +
          ", which would end it there";
    return std::nullopt;
  }
  char byte[8];
  // The inner cast keeps a byte such as 0xE9 from being sign-extended to 0xFFFFFFE9.
  std::snprintf(
      byte, sizeof byte, "0x%02X",
      at < host.size() ? static_cast<unsigned>(static_cast<unsigned char>(host[at])) : 0U);
  why = std::string(what) + " would not reach the program unchanged (byte " + byte + " at offset " +
        std::to_string(at) + ")";
  return std::nullopt;
}

}  // namespace device::tool
