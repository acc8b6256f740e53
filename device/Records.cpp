// Log records and claim confirmations, each failure one reported line.
#include "device/Records.h"

#include "device/Report.h"
#include "platform/core/Handles.h"

namespace device {

// The handle is a pointer, so it passes through uintptr_t to become the integer that the listing
// and the log can print.
long long handle_value(std::int64_t key) {
  return static_cast<long long>(
      reinterpret_cast<std::uintptr_t>(platform::core::notification_handle(key)));
}

// A failed write is only reported: nothing is returned, so the caller carries on without knowing.
void log_record(platform::notify::Database& db, std::string_view kind, const std::string& fields) {
  if (!db.log(kind, fields)) (void)report_last_error("cannot write the event log");
}

void confirm_claim(platform::notify::Database& db, std::int64_t key, std::string_view kind,
                   const std::string& fields) {
  if (!db.confirm(key, kind, fields)) (void)report_last_error("cannot confirm a start");
}

}  // namespace device
