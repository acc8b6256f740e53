// Logging from the system calls through the device state.
#include "platform/system/EventLog.h"

#include "platform/core/Error.h"
#include "platform/notify/DeviceState.h"
#include "winerror.h"

namespace platform::system {

void log_quietly(std::string_view kind, const notify::JsonLine& fields) {
  const DWORD code = GetLastError();
  std::string detail = last_error_detail();
  (void)notify::log_event(kind, fields.str());
  if (detail.empty()) {
    SetLastError(code);
  } else {
    fail(code, std::move(detail));
  }
}

}  // namespace platform::system
