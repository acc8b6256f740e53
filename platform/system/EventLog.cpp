// Logging from the system calls through the device state.
#include "platform/system/EventLog.h"

#include <nlohmann/json.hpp>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/notify/DeviceState.h"
#include "winerror.h"

namespace platform::system {

void log_quietly(std::string_view kind, const nlohmann::json& fields) {
  const DWORD code = GetLastError();
  std::string detail = last_error_detail();
  const std::string text = fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  (void)device::log_event(kind, text);
  if (detail.empty()) {
    SetLastError(code);
  } else {
    fail(code, std::move(detail));
  }
}

std::string log_text(std::u16string_view text) { return platform::text::to_host(text); }

}  // namespace platform::system
