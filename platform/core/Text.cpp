// WTF-8 conversions.
#include "platform/core/Text.h"
namespace platform::text {
std::string to_host(std::u16string_view) { return {}; }
std::u16string to_device(std::string_view) { return {}; }
}
