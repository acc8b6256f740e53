// The schema, one step per version: a new file takes every step, an older one the rest.
#include "platform/notify/DatabaseSchema.h"

#include <string>

#include "platform/core/Handles.h"
#include "platform/notify/Sqlite.h"

namespace platform::notify {
namespace {

constexpr const char* kVersion1 = R"sql(
CREATE TABLE notification (
  key INTEGER PRIMARY KEY AUTOINCREMENT,
  registration INTEGER NOT NULL UNIQUE,
  type INTEGER NOT NULL,
  event INTEGER NOT NULL,
  application BLOB NOT NULL,
  arguments BLOB,
  start_ticks INTEGER,
  end_ticks INTEGER,
  status INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX notification_pending_time ON notification (start_ticks, registration)
  WHERE type = 2 AND status = 0;
CREATE TABLE device_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  power TEXT NOT NULL DEFAULT 'on' CHECK (power IN ('on', 'unattended', 'suspended')),
  clock_offset INTEGER NOT NULL DEFAULT 0
);
INSERT INTO device_state (id) VALUES (1);
CREATE TABLE event_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  at INTEGER NOT NULL,
  kind TEXT NOT NULL,
  fields TEXT NOT NULL
);
PRAGMA application_id = 1297249140;
)sql";
static_assert(kApplicationId == 1297249140);

// Version 1 kept a claim's due instant only in its "claim" record, which the bounded log drops
// in time. A claim made before the upgrade takes its due from the newest such record still
// there; one whose record is gone stays NULL, as it read before.
void to_version_2(sqlite3* db) {
  sqlite::exec(db, "ALTER TABLE notification ADD COLUMN claim_due INTEGER");
  sqlite::Statement fill(db,
                         "UPDATE notification SET claim_due = ("
                         "SELECT json_extract(fields, '$.due') FROM event_log "
                         "WHERE kind = 'claim' AND json_extract(fields, '$.handle') = ? + key "
                         "ORDER BY id DESC LIMIT 1) WHERE status = 2");
  fill.bind(1, static_cast<std::int64_t>(core::kNotificationBase));
  fill.step();
}

// The device's own time zone: NULL follows the host's.
void to_version_3(sqlite3* db) {
  sqlite::exec(db, "ALTER TABLE device_state ADD COLUMN time_zone TEXT");
}

// A claim made before has no lead process: it is settled as before.
void to_version_4(sqlite3* db) {
  sqlite::exec(db, "ALTER TABLE notification ADD COLUMN claim_lead INTEGER");
}

// Host power starts off, so an upgraded device keeps the emulated power it had; no resume has
// been seen (resume_wall_ms NULL) and the service has said nothing of waking (wake_note NULL).
void to_version_5(sqlite3* db) {
  sqlite::exec(db,
               "ALTER TABLE device_state ADD COLUMN host_power INTEGER NOT NULL DEFAULT 0 "
               "CHECK (host_power IN (0, 1));"
               "ALTER TABLE device_state ADD COLUMN resume_wall_ms INTEGER;"
               "ALTER TABLE device_state ADD COLUMN resume_monotonic_us INTEGER;"
               "ALTER TABLE device_state ADD COLUMN resume_alarm_ms INTEGER;"
               "ALTER TABLE device_state ADD COLUMN resume_woken_by_us INTEGER;"
               "ALTER TABLE device_state ADD COLUMN wake_note TEXT;");
}

// The instant each notification was registered, which places a start time in a fall-back
// overlap. One registered before is left NULL: its start is read as before, at the first instant.
void to_version_6(sqlite3* db) {
  sqlite::exec(db, "ALTER TABLE notification ADD COLUMN registered_ticks INTEGER");
}

}  // namespace

void upgrade_schema(sqlite3* db, std::int64_t from) {
  if (from < 1) sqlite::exec(db, kVersion1);
  if (from < 2) to_version_2(db);
  if (from < 3) to_version_3(db);
  if (from < 4) to_version_4(db);
  if (from < 5) to_version_5(db);
  if (from < 6) to_version_6(db);
  sqlite::exec(db, ("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
}

}  // namespace platform::notify
