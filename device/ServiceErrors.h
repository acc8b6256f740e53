// service.err, where a background service's stderr goes: kept to two files of at most
// kServiceErrorsLimit bytes each, the older one as service.err.1.
#pragma once
#include <cstdint>
#include <filesystem>

namespace device {

inline constexpr std::int64_t kServiceErrorsLimit = 256 * 1024;

// When the file has reached `limit`, it becomes <file>.1 (replacing the older one) and true
// is returned: the caller starts a new file. A link in its place is left alone (and refused
// when it is opened).
bool rotate_when_full(const std::filesystem::path& file,
                      std::int64_t limit = kServiceErrorsLimit);

}  // namespace device
