// Zone names, the host's zone and this process's TZ.
#include "platform/host/TimeZones.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/host/ErrnoCode.h"
#include "platform/host/UniqueFd.h"

namespace platform::host {

bool is_zone_name(std::string_view name, std::string& why) {
  if (name.empty()) {
    why = "no zone named";
    return false;
  }
  if (name.front() == '/' || name.front() == ':') {
    why = "a zone is named relative to " + std::string(kZoneFolder) + " (Region/City)";
    return false;
  }
  for (const char c : name) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '_' || c == '-' || c == '+' || c == '.';
    if (!plain) {
      why = "a zone name holds letters, digits and / _ - + . only";
      return false;
    }
  }
  for (const auto& part : std::filesystem::path(name)) {
    if (part == "..") {
      why = "a zone name does not leave " + std::string(kZoneFolder);
      return false;
    }
  }
  const std::string file = std::string(kZoneFolder) + "/" + std::string(name);
  // Every process asks this as it starts: a descriptor read costs less than a stream, which
  // would set up the C++ locale for four bytes. Non-blocking, so a FIFO in the folder cannot
  // hold the open.
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  struct stat info {};
  if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "no such zone in " + std::string(kZoneFolder);
    return false;
  }
  char mark[4] = {};
  if (::pread(fd.get(), mark, sizeof mark, 0) != sizeof mark ||
      std::string_view(mark, 4) != "TZif") {
    why = file + " is not a zone file";
    return false;
  }
  return true;
}

std::string host_zone(const std::filesystem::path& localtime) {
  std::error_code ec;
  const std::filesystem::path target = std::filesystem::read_symlink(localtime, ec);
  if (!ec) {
    const std::string text = target.string();
    constexpr std::string_view kMarker = "/zoneinfo/";
    const std::size_t at = text.rfind(kMarker);
    std::string why;
    if (at != std::string::npos) {
      const std::string name = text.substr(at + kMarker.size());
      if (is_zone_name(name, why)) return name;
    }
  }
  if (std::filesystem::exists(localtime, ec)) return ":" + localtime.string();
  return "UTC";
}

bool use_zone(const std::string& tz) {
  const auto failed = [&tz] {
    fail_from_errno(errno, "cannot set TZ to " + tz);
    return false;
  };
  // glibc reads the zone again only when TZ differs from its last tzset().
  if (::setenv("TZ", tz == "UTC0" ? "UTC1" : "UTC0", 1) != 0) return failed();
  ::tzset();
  if (::setenv("TZ", tz.c_str(), 1) != 0) return failed();
  ::tzset();
  return true;
}

}  // namespace platform::host
