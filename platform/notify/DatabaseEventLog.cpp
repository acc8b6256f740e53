// The bounded event log: appending and trimming, reading it back, and the fields of the records
// the database writes itself.
#include <cstdio>

#include "platform/core/Clock.h"
#include "platform/core/Handles.h"
#include "platform/notify/DatabaseImpl.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace platform::notify {
namespace {

// Turns the database key into the number of the handle made from it, so a log record shows the
// handle and not the row's key. The step through uintptr_t is needed to take a pointer as an
// integer.
long long handle_value(std::int64_t key) {
  return static_cast<long long>(reinterpret_cast<std::uintptr_t>(core::notification_handle(key)));
}

std::string wall_text(const SYSTEMTIME& st) {
  // Large enough for any field values, valid date or not: six 16-bit numbers of at most five
  // digits, five separators and the terminator make 36 characters. Milliseconds are dropped; 5
  // March 2024, 7:08:09 gives "2024-03-05 07:08:09".
  char text[48];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", unsigned{st.wYear},
                unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute},
                unsigned{st.wSecond});
  return text;
}

}  // namespace

std::string change_fields(std::int64_t key, const Notification& n) {
  JsonLine fields;
  fields.number("handle", handle_value(key))
      .number("type", n.type)
      .text("application", n.application);
  // An all-zero start means the notification has none, so the field is left out and no date of
  // zeros is logged.
  if (!is_zero(n.start)) fields.host_text("start", wall_text(n.start));
  return fields.str();
}

std::string claim_fields(std::int64_t key, core::HostTime due, std::int64_t lead) {
  JsonLine fields;
  fields.number("handle", handle_value(key)).number("due", column_of(due));
  // Left out under the same condition that makes claim_all store NULL, so record and row agree on
  // whether there is a lead.
  if (lead > 0) fields.number("lead", lead);
  return fields.str();
}

// Opens no transaction of its own: callers run it inside theirs, so the record and the change it
// describes are kept or lost together.
void DatabaseImpl::append_log(core::DeviceTime at, std::string_view kind, std::string_view fields) {
  Use insert(prepared("INSERT INTO event_log (at, kind, fields) VALUES (?, ?, ?)"));
  // Empty fields become an empty JSON object, since json_extract in last_process_record fails on
  // text that is not JSON.
  insert->bind(1, column_of(at)).bind_text(2, kind).bind_text(3, fields.empty() ? "{}" : fields);
  insert->step();
  const std::int64_t id = sqlite3_last_insert_rowid(db.get());
  // Ids only grow and records go from the front, so this keeps exactly the last kLogLimit.
  Use trim(prepared("DELETE FROM event_log WHERE id <= ?"));
  // Were the limit 1000, a new id of 1500 would remove ids up to 500 and keep 501 to 1500. Until
  // the ids pass the limit the bound is zero or less and nothing is removed.
  trim->bind(1, id - EventLogRecords::kLogLimit);
  trim->step();
}

bool EventLogRecords::log(std::string_view kind, std::string_view fields_json) {
  const core::DeviceTime at = core::DeviceClock::now();
  return m_impl
      .write([&] {
        m_impl.append_log(at, kind, fields_json);
        return true;
      })
      .value_or(false);
}

// The bound is exclusive, so a reader continues by passing the id of the last record it got.
// Records trimmed in the meantime are simply absent. Nothing new gives an empty list, while null
// means the read failed.
std::optional<std::vector<LogRecord>> EventLogRecords::log_after(std::int64_t id) {
  return m_impl.run([&] {
    std::vector<LogRecord> records;
    Use select(
        m_impl.prepared("SELECT id, at, kind, fields FROM event_log WHERE id > ? ORDER BY id"));
    select->bind(1, id);
    while (select->step()) {
      records.push_back(LogRecord{select->int64(0), instant_of<core::DeviceClock>(select->int64(1)),
                                  select->text(2), select->text(3)});
    }
    return records;
  });
}

std::optional<std::optional<EventLogRecords::ProcessRecord>> EventLogRecords::last_process_record(
    std::int64_t pid) {
  // The return type is spelled out because the two returns differ in type. It also keeps the two
  // kinds of nothing apart: an empty outer optional is a failed read, an empty inner one means the
  // log holds no record for this pid.
  return m_impl.run([&]() -> std::optional<ProcessRecord> {
    // A pid can be reused by the system, so the highest id, the latest record, is taken. A record
    // without a parent field reports parent 0.
    Use select(m_impl.prepared(
        "SELECT id, at, kind, fields, coalesce(json_extract(fields, '$.parent'), 0) "
        "FROM event_log WHERE kind = ? AND json_extract(fields, '$.pid') = ? "
        "ORDER BY id DESC LIMIT 1"));
    select->bind_text(1, event_kind::kProcess).bind(2, pid);
    if (!select->step()) return std::nullopt;
    return ProcessRecord{
        LogRecord{select->int64(0), instant_of<core::DeviceClock>(select->int64(1)),
                  select->text(2), select->text(3)},
        select->int64(4)};
  });
}

}  // namespace platform::notify
