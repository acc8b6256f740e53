// Rotating service.err.
#include "device/ServiceErrors.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace device {

// Moves a regular file that has reached the limit aside by renaming it; a missing file, a failed
// rename or anything else gives false.
bool rotate_when_full(const std::filesystem::path& file, std::int64_t limit) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < limit)
    return false;
  const std::string older = file.string() + ".1";
  return std::rename(file.c_str(), older.c_str()) == 0;
}

}  // namespace device
