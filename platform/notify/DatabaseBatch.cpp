// A dialog command's notification calls as one transaction: opening it, keeping what it
// removes, bringing back what it registers again, and committing it with one wake.
#include <signal.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/notify/DatabaseImpl.h"
#include "platform/notify/ServiceWake.h"

namespace platform::notify {
namespace {

// The removed rows, whole: whatever columns the notification table has, a row brought back is
// the row that was removed.
constexpr const char* kMakeRemovedTable =
    "DROP TABLE IF EXISTS temp.batch_removed; "
    "CREATE TEMP TABLE batch_removed AS SELECT * FROM main.notification WHERE 0; "
    "CREATE UNIQUE INDEX temp.batch_removed_key ON batch_removed (key); "
    "CREATE INDEX temp.batch_removed_record ON batch_removed (application, arguments)";

bool process_lives(std::int64_t pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// The record's type, event, application, arguments and end as parameters 1 to 5.
void bind_same_record(sqlite::Statement& s, const Notification& n) {
  s.bind(1, n.type).bind(2, n.event).bind_units(3, n.application);
  if (n.has_arguments) {
    s.bind_units(4, n.arguments);
  } else {
    s.bind_null(4);
  }
  if (const auto end = clock::to_ticks(n.end); end && !is_zero(n.end)) {
    s.bind(5, *end);
  } else {
    s.bind_null(5);
  }
}

}  // namespace

bool Database::begin_batch() {
  if (in_batch()) return true;
  if (!ensure_service_at(m_impl->folder)) return false;
  return m_impl
      ->run([&] {
        sqlite3* db = m_impl->db.get();
        // The kept rows never touch the disk: a full disk fails the command's own writes only.
        sqlite::exec(db, "PRAGMA temp_store = MEMORY");
        auto tx = std::make_unique<sqlite::Transaction>(db, sqlite::Transaction::Kind::write);
        sqlite::exec(db, kMakeRemovedTable);
        m_impl->batch.emplace();
        m_impl->batch->tx = std::move(tx);
        m_impl->batch->mark = std::make_unique<CommandMark>(m_impl->folder);
        return true;
      })
      .value_or(false);
}

bool Database::in_batch() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->batch.has_value();
}

bool Database::batch_lost() const {
  std::lock_guard lock(m_impl->mutex);
  return m_impl->batch && m_impl->batch->lost;
}

void Database::Impl::lose_batch() {
  if (!batch || batch->lost) return;
  batch->lost = Refusal{GetLastError(), last_error_detail()};
  // SQLite may have rolled back already; the transaction's end does it otherwise.
  batch->tx.reset();
  batch->mark.reset();
}

void Database::Impl::keep_removed(std::int64_t key) {
  Use keep(
      prepared("INSERT INTO temp.batch_removed SELECT * FROM main.notification WHERE key = ?"));
  keep->bind(1, key);
  keep->step();
}

std::optional<std::int64_t> Database::Impl::bring_back(const Notification& n) {
  const std::optional<std::int64_t> start_ticks =
      is_zero(n.start) ? std::nullopt : clock::to_ticks(n.start);
  // Plain values: the optional's use below reads as maybe unset to the optimiser.
  const bool timed = start_ticks.has_value();
  const std::int64_t start = start_ticks.value_or(0);
  const auto local_now = clock::to_ticks(clock::to_local(clock::device_now()));
  // Whether something later than the removed `key` is pending for the same record: then that
  // firing's successor is there already, and the registration is that one's, not its.
  const auto followed = [&](std::int64_t key) {
    Use later(prepared(
        "SELECT 1 FROM main.notification WHERE type = ?1 AND event = ?2 AND application = ?3 AND "
        "arguments IS ?4 AND end_ticks IS ?5 AND status = 0 AND start_ticks > "
        "(SELECT start_ticks FROM temp.batch_removed WHERE key = ?6) "
        "UNION ALL SELECT 1 FROM temp.batch_removed WHERE type = ?1 AND event = ?2 AND "
        "application = ?3 AND arguments IS ?4 AND end_ticks IS ?5 AND status = 0 AND "
        "start_ticks > (SELECT start_ticks FROM temp.batch_removed WHERE key = ?6) LIMIT 1"));
    bind_same_record(*later, n);
    later->bind(6, key);
    return later->step();
  };
  std::optional<std::int64_t> chosen;
  std::vector<std::int64_t> under_way;
  {
    Use candidates(prepared(
        "SELECT key, start_ticks, status, claim_lead FROM temp.batch_removed WHERE type = ?1 AND "
        "event = ?2 AND application = ?3 AND arguments IS ?4 AND end_ticks IS ?5 "
        "ORDER BY start_ticks, key"));
    bind_same_record(*candidates, n);
    while (candidates->step()) {
      const bool has_start = !candidates->is_null(1);
      const std::int64_t old_start = has_start ? candidates->int64(1) : 0;
      if (has_start == timed && (!timed || old_start == start)) {
        chosen = candidates->int64(0);
        break;
      }
      if (!timed || !has_start || old_start >= start) continue;
      // An earlier start still firing: due and pending, being started, or started by a program
      // that is still running and so may not have registered what follows yet.
      const std::int64_t status = candidates->int64(2);
      if ((status == 0 && local_now && old_start <= *local_now) || status == 2 ||
          (status == 1 && !candidates->is_null(3) && process_lives(candidates->int64(3)))) {
        under_way.push_back(candidates->int64(0));
      }
    }
  }
  if (!chosen) {
    for (const std::int64_t key : under_way) {
      if (!followed(key)) {
        chosen = key;
        break;
      }
    }
  }
  if (!chosen) return std::nullopt;
  // In the order of this command's registrations, as a new one would be.
  Use place(
      prepared("UPDATE temp.batch_removed SET registration = "
               "(SELECT coalesce(max(registration), 0) + 1 FROM main.notification) WHERE key = ?"));
  place->bind(1, *chosen);
  place->step();
  Use restore(
      prepared("INSERT INTO main.notification SELECT * FROM temp.batch_removed WHERE key = ?"));
  restore->bind(1, *chosen);
  restore->step();
  Use forget(prepared("DELETE FROM temp.batch_removed WHERE key = ?"));
  forget->bind(1, *chosen);
  forget->step();
  return chosen;
}

bool Database::end_batch() {
  if (!in_batch()) return true;
  const std::int64_t at = clock::device_now();
  bool changed = false;
  const bool committed =
      m_impl
          ->run([&] {
            Batch& batch = *m_impl->batch;
            {
              // Built once: its address is the statement cache's key.
              static const std::string kRemoved = "SELECT " + std::string(kNotificationColumns) +
                                                  " FROM temp.batch_removed ORDER BY registration";
              Use removed(m_impl->prepared(kRemoved.c_str()));
              while (removed->step()) {
                const Notification old = Impl::read_row(*removed);
                m_impl->append_log(at, event_kind::kRemove, change_fields(old.key, old));
                batch.changed = true;
              }
            }
            sqlite::exec(m_impl->db.get(), "DELETE FROM temp.batch_removed");
            batch.tx->commit();
            changed = batch.changed;
            return true;
          })
          .value_or(false);
  {
    std::lock_guard lock(m_impl->mutex);
    m_impl->batch.reset();
  }
  if (committed && changed) m_impl->wake();
  return committed;
}

void Database::abandon_batch() {
  std::lock_guard lock(m_impl->mutex);
  m_impl->batch.reset();
}

}  // namespace platform::notify
