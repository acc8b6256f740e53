// The write-ahead log's upkeep: when a quiet spell starts, and the checkpoint after it.
#include "device/service/LogUpkeep.h"

#include <sys/stat.h>

#include "device/Report.h"

namespace device::service {

bool LogUpkeep::written() const {
  if (m_failed) return false;
  struct stat info {};
  return ::stat(m_log.c_str(), &info) == 0 && info.st_size > m_limit;
}

bool LogUpkeep::quiet() {
  const std::optional<bool> done = m_checkpoint();
  m_failed = !done;
  if (!done) {
    (void)report_last_error("cannot checkpoint the database");
    return false;
  }
  // Still in use: writers are not done after all.
  return !*done;
}

}  // namespace device::service
