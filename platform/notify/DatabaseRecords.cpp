// Notification records: registering, replacing, removing and reading them, and the next to fire.
#include <algorithm>
#include <cstdint>

#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/notify/DatabaseImpl.h"
#include "winerror.h"

namespace platform::notify {
namespace {

using sqlite::Statement;

static_assert(CNT_TIME == 2);  // the pending index and earliest_pending say "type = 2"

// All fields zero is "no time" (NULL); anything else must be a valid calendar time.
std::optional<std::int64_t> stored_time(const SYSTEMTIME& st, const char* which) {
  // The zero test comes first, so an absent time is stored as NULL and never meets the calendar
  // check. A value with only some fields zero still has to pass it.
  if (is_zero(st)) return std::nullopt;
  if (auto ticks = core::to_ticks(st)) return ticks->count();
  throw Refusal{ERROR_INVALID_PARAMETER, std::string("not a valid ") + which + " time"};
}

// The reverse of stored_time: NULL reads back as the all-zero SYSTEMTIME. A tick count that
// from_ticks cannot turn into a calendar time also reads as all zero, so a bad value does not make
// the whole read fail.
SYSTEMTIME loaded_time(const Statement& row, int column) {
  if (row.is_null(column)) return {};
  return core::from_ticks(core::Ticks{row.int64(column)}).value_or(SYSTEMTIME{});
}

}  // namespace

std::optional<core::DeviceTime> due_instant(const Notification& n) {
  return n.registered ? core::from_local(n.start, *n.registered) : core::from_local(n.start);
}

// All eight fields count. Midnight on a real date is not zero, and neither is a struct in which
// only the weekday is set.
bool is_zero(const SYSTEMTIME& st) {
  return st.wYear == 0 && st.wMonth == 0 && st.wDayOfWeek == 0 && st.wDay == 0 && st.wHour == 0 &&
         st.wMinute == 0 && st.wSecond == 0 && st.wMilliseconds == 0;
}

Notification DatabaseImpl::read_row(const Statement& row) {
  Notification n;
  read_row_into(row, n);
  return n;
}

// Column numbers follow the column order of select_notifications, so the two change together.
// Every field of n is assigned, because page_after passes in elements still holding an earlier
// row; a field added to Notification must be set here too.
void DatabaseImpl::read_row_into(const Statement& row, Notification& n) {
  n.key = row.int64(0);
  n.order = row.int64(1);
  n.type = static_cast<DWORD>(row.int64(2));
  n.event = static_cast<DWORD>(row.int64(3));
  row.units_into(4, n.application);
  // NULL and an empty blob both mean no text, and only this flag keeps "no arguments given" apart
  // from "empty arguments given".
  n.has_arguments = !row.is_null(5);
  row.units_into(5, n.arguments);
  n.start = loaded_time(row, 6);
  n.end = loaded_time(row, 7);
  // The status column holds 0 pending, 1 signalled, 2 claimed: signalled, its start not yet
  // confirmed by the service.
  const std::int64_t status = row.int64(8);
  n.claimed = status == 2;
  // A stored 2 becomes CNS_SIGNALLED with claimed true, so 2 never shows in status; a stored 0 or
  // 1 passes through with claimed false.
  n.status = n.claimed ? CNS_SIGNALLED : static_cast<DWORD>(status);
  if (row.is_null(kRegisteredColumn)) {
    n.registered.reset();
  } else {
    n.registered = instant_of<core::DeviceClock>(row.int64(kRegisteredColumn));
  }
}

// Binds parameters 1 to 6 for both the INSERT and the UPDATE, so both must name these columns
// first and in this order; their callers bind from 7 on. Both times are converted before the first
// bind, so an invalid one throws with nothing bound.
void DatabaseImpl::bind_record(Statement& s, const Notification& n) {
  const auto start = stored_time(n.start, "start");
  const auto end = stored_time(n.end, "end");
  s.bind(1, n.type).bind(2, n.event).bind_units(3, n.application);
  if (n.has_arguments) {
    s.bind_units(4, n.arguments);
  } else {
    // SQLite keeps bound values across a reset, so NULL is bound explicitly instead of relying on
    // the parameter being unset in a reused statement.
    s.bind_null(4);
  }
  if (start) {
    s.bind(5, *start);
  } else {
    s.bind_null(5);
  }
  if (end) {
    s.bind(6, *end);
  } else {
    s.bind_null(6);
  }
}

// A missing key is an empty result here, not an error; remove, get and get_listed turn it into
// unknown_key themselves.
std::optional<Notification> DatabaseImpl::find(std::int64_t key) {
  Use select(select_notifications("WHERE key = ?"));
  select->bind(1, key);
  if (!select->step()) return std::nullopt;
  return read_row(*select);
}

std::optional<std::int64_t> NotificationRecords::insert(const Notification& n) {
  const bool batched = m_impl.batched();
  // Read once, so the row's registered_ticks and its log entry carry the same instant.
  const core::DeviceTime at = core::DeviceClock::now();
  auto key = m_impl.write([&] {
    if (batched) {
      // Within a batch, a removed record that bring_back restores keeps its own key: that key is
      // returned and no new row is inserted.
      if (const auto back = m_impl.bring_back(n)) return *back;
    }
    // The order number is one more than the largest present: 1 in an empty table, 6 after 1, 2 and
    // 5. It is worked out inside the write transaction, so two writers cannot take the same one.
    // Unlike key, which is AUTOINCREMENT, the number of a removed last row can be given out again.
    Use insert(m_impl.prepared(
        "INSERT INTO notification (type, event, application, arguments, start_ticks, end_ticks, "
        "registered_ticks, registration) VALUES (?, ?, ?, ?, ?, ?, ?, "
        "(SELECT coalesce(max(registration), 0) + 1 FROM notification))"));
    DatabaseImpl::bind_record(*insert, n);
    insert->bind(7, column_of(at));
    insert->step();
    // key is the table's INTEGER PRIMARY KEY and therefore its rowid. It is read before
    // append_log, since a further insert on this connection would change the value.
    const std::int64_t k = sqlite3_last_insert_rowid(m_impl.db.get());
    m_impl.append_log(at, event_kind::kRegister, change_fields(k, n));
    if (batched) m_impl.batch->changed = true;
    return k;
  });
  return key;
}

bool NotificationRecords::replace(std::int64_t key, const Notification& n) {
  const bool batched = m_impl.batched();
  const core::DeviceTime at = core::DeviceClock::now();
  const bool done =
      m_impl
          .write([&] {
            // Pending again, so a claim on the old record is gone with its due instant.
            Use update(m_impl.prepared(
                "UPDATE notification SET type = ?, event = ?, application = ?, arguments = ?, "
                "start_ticks = ?, end_ticks = ?, registered_ticks = ?, status = 0, "
                "claim_due = NULL WHERE key = ?"));
            // The copy kept for get_listed goes first, so a later get_listed reads the new
            // contents from the table.
            m_impl.listed.erase(key);
            // registration is not among the columns set, which is how a replaced notification
            // keeps its place in the listing.
            DatabaseImpl::bind_record(*update, n);
            update->bind(7, column_of(at));
            update->bind(8, key);
            update->step();
            // An UPDATE that matches no row still succeeds in SQL, so only the change count
            // reveals an unknown key. It is checked before append_log can run another statement
            // and alter the count.
            if (sqlite3_changes(m_impl.db.get()) != 1) throw unknown_key(key);
            m_impl.append_log(at, event_kind::kReplace, change_fields(key, n));
            if (batched) m_impl.batch->changed = true;
            return true;
          })
          .value_or(false);
  return done;
}

bool NotificationRecords::remove(std::int64_t key) {
  const bool batched = m_impl.batched();
  const core::DeviceTime at = core::DeviceClock::now();
  const bool done = m_impl
                        .write([&] {
                          m_impl.listed.erase(key);
                          // Read before the DELETE because the log entry needs the old contents,
                          // and because a missing row is detected here.
                          const std::optional<Notification> old = m_impl.find(key);
                          if (!old) throw unknown_key(key);
                          // Its record waits for the commit: a registration of the same
                          // command may bring it back.
                          if (batched) m_impl.keep_removed(key);
                          Use remove(m_impl.prepared("DELETE FROM notification WHERE key = ?"));
                          remove->bind(1, key);
                          remove->step();
                          if (!batched) {
                            m_impl.append_log(at, event_kind::kRemove, change_fields(key, *old));
                          }
                          return true;
                        })
                        .value_or(false);
  return done;
}

std::optional<std::vector<std::int64_t>> NotificationRecords::keys() {
  return m_impl.run([&] {
    std::vector<std::int64_t> result;
    Use select(m_impl.prepared("SELECT key FROM notification ORDER BY registration"));
    while (select->step()) result.push_back(select->int64(0));
    return result;
  });
}

std::optional<NotificationRecords::FirstKeys> NotificationRecords::first_keys(std::size_t limit,
                                                                              bool keep_records) {
  return m_impl.run([&] {
    // One read transaction covers the keys, the kept page and the count; without it a commit in
    // between could make the total disagree with the keys.
    sqlite::Transaction read(m_impl.db.get(), sqlite::Transaction::Kind::Read);
    FirstKeys result;
    // Cleared even when keep_records is false, so get_listed cannot hand out records from an
    // earlier listing.
    m_impl.listed.clear();
    m_impl.listed_through.reset();
    {
      Use select(m_impl.prepared("SELECT key FROM notification ORDER BY registration LIMIT ?"));
      // The clamp keeps a huge size_t from turning negative in the cast, which SQLite would take
      // as no limit.
      select->bind(1, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
      while (select->step()) result.keys.push_back(select->int64(0));
    }
    if (keep_records && !result.keys.empty()) m_impl.read_listed_page(0);
    // Fewer rows than asked for means the table ended: limit 10 with 3 keys gives total 3. Exactly
    // 10 keys may have more behind them, and a limit of 0 returns no keys, so both need the count.
    if (result.keys.size() < limit) {
      result.total = static_cast<std::int64_t>(result.keys.size());
    } else {
      // Counted over the smallest index, a few entries a byte: the one part that grows, and the
      // count is part of the answer.
      Use count(m_impl.prepared("SELECT count(*) FROM notification"));
      count->step_row();
      result.total = count->int64(0);
    }
    read.commit();
    return result;
  });
}

std::optional<std::vector<Notification>> NotificationRecords::page_after(std::int64_t order,
                                                                         std::size_t limit) {
  std::vector<Notification> page;
  const std::optional<std::size_t> count = page_after(order, limit, page);
  if (!count) return std::nullopt;
  page.resize(*count);
  return page;
}

// page is never shrunk: with 256 elements and 40 rows read, the result is 40 and elements from 40
// on still hold older records. Callers must go by the returned count. After a failure some
// elements may already be overwritten.
std::optional<std::size_t> NotificationRecords::page_after(std::int64_t order, std::size_t limit,
                                                           std::vector<Notification>& page) {
  return m_impl.run([&] {
    std::size_t count = 0;
    Use select(m_impl.select_notifications("WHERE registration > ? ORDER BY registration LIMIT ?"));
    // order is exclusive, so a caller passes the order of the last record it has seen. Rows
    // removed between pages do not shift the next one, as an offset would.
    select->bind(1, order).bind(2,
                                static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
    while (select->step()) {
      if (count == page.size()) page.emplace_back();
      DatabaseImpl::read_row_into(*select, page[count++]);
    }
    return count;
  });
}

bool NotificationRecords::read_each_once() {
  return m_impl
      .run([&] {
        // A negative cache_size is in KiB, so this is about 64 KiB. It applies to this connection
        // and is not stored in the file.
        sqlite::exec(m_impl.db.get(), "PRAGMA cache_size = -64");
        return true;
      })
      .value_or(false);
}

void DatabaseImpl::read_listed_page(std::int64_t after_order) {
  listed.clear();
  listed_through.reset();
  Use select(select_notifications("WHERE registration > ? ORDER BY registration LIMIT ?"));
  select->bind(1, after_order).bind(2, static_cast<std::int64_t>(kListedPage));
  std::size_t rows = 0;
  std::int64_t last_order = 0, last_key = 0;
  while (select->step()) {
    Notification n = read_row(*select);
    last_order = n.order;
    // The largest key need not be the last row's: orders 7 and 8 with keys 12 and 9 leave order 8
    // and key 12. get_listed compares keys with the 12, and the next page starts after order 8.
    last_key = std::max(last_key, n.key);
    listed.emplace(n.key, std::move(n));
    ++rows;
  }
  // A short page is the end of the listing: nothing after it to read ahead.
  if (rows == kListedPage) listed_through = ListedThrough{last_order, last_key};
}

std::optional<Notification> NotificationRecords::get_listed(std::int64_t key) {
  return m_impl.run([&] {
    // A key past the page kept is read with the next page: keys grow with the registration
    // order, so a pass in the listing's order reads a page at a time. Any other is read alone.
    if (!m_impl.listed.contains(key) && m_impl.listed_through && key > m_impl.listed_through->key) {
      sqlite::Transaction read(m_impl.db.get(), sqlite::Transaction::Kind::Read);
      // The order is passed by value, which matters because read_listed_page resets listed_through
      // before binding it.
      m_impl.read_listed_page(m_impl.listed_through->order);
      read.commit();
    }
    if (const auto kept = m_impl.listed.find(key); kept != m_impl.listed.end()) {
      // Moved out and erased, so a kept record is handed out once; asking again for the same key
      // goes to find and sees the current row.
      Notification n = std::move(kept->second);
      m_impl.listed.erase(kept);
      return n;
    }
    std::optional<Notification> n = m_impl.find(key);
    if (!n) throw unknown_key(key);
    return *n;
  });
}

std::optional<Notification> NotificationRecords::get(std::int64_t key) {
  return m_impl.run([&] {
    std::optional<Notification> n = m_impl.find(key);
    if (!n) throw unknown_key(key);
    return *n;
  });
}

std::optional<std::vector<Notification>> NotificationRecords::all() {
  return m_impl.run([&] {
    std::vector<Notification> result;
    Use select(m_impl.select_notifications("ORDER BY registration"));
    while (select->step()) result.push_back(DatabaseImpl::read_row(*select));
    return result;
  });
}

NotificationRecords::NextPending NotificationRecords::earliest_pending() {
  // Two optionals are nested: the outer one is empty when the read failed, the inner one when
  // nothing is pending. NextPending keeps the two cases apart for the caller.
  const auto found = m_impl.run([&]() -> std::optional<Notification> {
    // The literal conditions repeat those of the partial index notification_pending_time, so
    // SQLite can use it and take the first entry without sorting. Claimed and signalled rows fail
    // status = 0.
    Use select(m_impl.select_notifications(
        "WHERE type = 2 AND status = 0 ORDER BY start_ticks, registration LIMIT 1"));
    if (!select->step()) return std::nullopt;
    return DatabaseImpl::read_row(*select);
  });
  if (!found) return NextPending{false, std::nullopt};
  return NextPending{true, *found};
}

std::optional<std::vector<Notification>> NotificationRecords::pending_by(core::Ticks local_start,
                                                                         std::size_t limit) {
  return m_impl.run([&] {
    std::vector<Notification> result;
    // The bound is inclusive: starts of 100, 200 and 300 with local_start 200 give the first two.
    // A row without a start never matches, since comparing NULL is not true in SQL.
    Use select(
        m_impl.select_notifications("WHERE type = 2 AND status = 0 AND start_ticks <= ? "
                                    "ORDER BY start_ticks, registration LIMIT ?"));
    select->bind(1, column_of(local_start)).bind(2, static_cast<std::int64_t>(limit));
    while (select->step()) result.push_back(DatabaseImpl::read_row(*select));
    return result;
  });
}

}  // namespace platform::notify
