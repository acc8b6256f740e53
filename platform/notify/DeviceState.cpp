// Power state, host power, the last resume, event log, the device clock's offset and its time
// zone, each over the shared database.
#include "platform/notify/DeviceState.h"

#include <cstdlib>
#include <optional>
#include <utility>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/host/TimeZones.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "winerror.h"

namespace platform::notify {

// Each call here asks shared() for the database anew and reports null or false when there is none,
// so none keeps a connection of its own. The two installers also save the last error and its
// detail first and put them back after reading the database, so a program's start and its time
// reads leave no trace of a database failure.
std::optional<notify::PowerState> power_state() {
  notify::Database* db = notify::shared();
  if (db == nullptr) return std::nullopt;
  return db->power_state();
}

bool set_power_state(notify::PowerState state, std::string_view cause) {
  notify::Database* db = notify::shared();
  if (db == nullptr) return false;
  // The old state is read before the write because the record needs it, and a failed read stops
  // here with nothing changed. Setting the state already in force still logs a record, with equal
  // from and to.
  const std::optional<notify::PowerState> from = db->power_state();
  if (!from || !db->set_power_state(state)) return false;
  return db->log(notify::event_kind::kPower, notify::JsonLine()
                                                 .host_text("from", notify::to_string(*from))
                                                 .host_text("to", notify::to_string(state))
                                                 .host_text("cause", cause)
                                                 .str());
}

std::optional<bool> host_power() {
  notify::Database* db = notify::shared();
  if (db == nullptr) return std::nullopt;
  return db->host_power();
}

std::optional<notify::HostResume> last_host_resume() {
  notify::Database* db = notify::shared();
  if (db == nullptr) return std::nullopt;
  notify::Database::LastResume last = db->last_host_resume();
  // An empty resume alone could mean none yet or a failed read. The read flag tells them apart, so
  // the error is cleared only when the read worked.
  if (last.read) SetLastError(ERROR_SUCCESS);
  return last.resume;
}

bool record_host_resume(const notify::HostResume& resume) {
  notify::Database* db = notify::shared();
  return db != nullptr && db->record_host_resume(resume);
}

bool log_event(std::string_view kind, std::string_view fields_json) {
  notify::Database* db = notify::shared();
  if (db == nullptr) return false;
  return db->log(kind, fields_json);
}

void install_device_clock() {
  core::set_offset_provider([] {
    // Reading the time must not change the last error, even when the database is unusable.
    const DWORD code = GetLastError();
    const std::string detail = last_error_detail();
    notify::Database* db = notify::shared();
    const core::Ticks offset =
        db != nullptr ? db->clock_offset().value_or(core::Ticks{0}) : core::Ticks{0};
    fail(code, detail);
    return offset;
  });
}

std::optional<std::string> device_zone() {
  notify::Database* db = notify::shared();
  if (db == nullptr) return std::nullopt;
  const std::optional<std::string> setting = db->time_zone();
  if (!setting) return std::nullopt;
  // An empty setting means the device follows the host's zone, unlike null, which means the
  // setting could not be read.
  return setting->empty() ? host::host_zone() : *setting;
}

std::string install_device_zone() {
  const DWORD code = GetLastError();
  const std::string detail = last_error_detail();
  // The host's zone is looked up only when the device has none to give.
  std::optional<std::string> zone = device_zone();
  const std::string tz = zone ? std::move(*zone) : host::host_zone();
  // Restored before use_zone() runs, so that an error set by use_zone() is still there for the
  // caller.
  fail(code, detail);
  if (!host::use_zone(tz)) {
    // The new zone was not taken, so the answer is the TZ still in the environment, or empty text
    // when there is none.
    const char* kept = std::getenv("TZ");
    return kept != nullptr ? kept : "";
  }
  return tz;
}

}  // namespace platform::notify
