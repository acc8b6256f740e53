// Power state, event log and the device clock's offset, each over the shared database.
#include "platform/notify/DeviceState.h"

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "winerror.h"

namespace platform::device {

std::optional<notify::PowerState> power_state() {
  notify::Database* db = notify::shared();
  if (db == nullptr) return std::nullopt;
  return db->power_state();
}

bool set_power_state(notify::PowerState state, std::string_view cause) {
  notify::Database* db = notify::shared();
  if (db == nullptr) return false;
  const std::optional<notify::PowerState> from = db->power_state();
  if (!from || !db->set_power_state(state)) return false;
  return db->log(notify::event_kind::kPower, notify::JsonLine()
                                                 .host_text("from", notify::to_string(*from))
                                                 .host_text("to", notify::to_string(state))
                                                 .host_text("cause", cause)
                                                 .str());
}

bool log_event(std::string_view kind, std::string_view fields_json) {
  notify::Database* db = notify::shared();
  if (db == nullptr) return false;
  return db->log(kind, fields_json);
}

void install_device_clock() {
  clock::set_offset_provider([] {
    // Reading the time must not change the last error, even when the database is unusable.
    const DWORD code = GetLastError();
    const std::string detail = last_error_detail();
    notify::Database* db = notify::shared();
    const std::int64_t offset = db != nullptr ? db->clock_offset().value_or(0) : 0;
    fail(code, detail);
    return offset;
  });
}

}  // namespace platform::device
