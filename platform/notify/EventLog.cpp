// Logging from the platform's calls through the device state.
#include "platform/notify/EventLog.h"

#include "platform/core/Error.h"
#include "platform/notify/DeviceState.h"
#include "winerror.h"

namespace platform::notify {

void log_quietly(std::string_view kind, const JsonLine& fields) {
  const DWORD code = GetLastError();
  std::string detail = last_error_detail();
  (void)log_event(kind, fields.str());
  if (detail.empty()) {
    SetLastError(code);
  } else {
    fail(code, std::move(detail));
  }
}

}  // namespace platform::notify
