// Device settings: stored, then the service notified.
#include "platform/client/DeviceSettings.h"

#include "platform/client/ServiceNotify.h"

namespace platform::client {

bool set_clock_offset(notify::Database& db, core::Ticks offset) {
  if (!db.set_clock_offset(offset)) return false;
  (void)notify_of_change(db);
  return true;
}

bool set_time_zone(notify::Database& db, std::string_view zone) {
  if (!db.set_time_zone(zone)) return false;
  (void)notify_of_change(db);
  return true;
}

bool set_host_power(bool on) {
  notify::Database* db = notify::shared();
  // The null test comes first, so the setter is not called through a null pointer. Either failure
  // returns before the notification, so the service is not told of a change that was not stored.
  if (db == nullptr || !db->set_host_power(on)) return false;
  (void)notify_of_change(*db);
  return true;
}

}  // namespace platform::client
