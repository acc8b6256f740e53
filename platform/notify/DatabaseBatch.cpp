// A dialog command's notification calls as one transaction: opening it, keeping what it
// removes, bringing back what it registers again, and committing it.
#include <signal.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/notify/DatabaseImpl.h"

namespace platform::notify {
namespace {

// The columns kNotificationColumns names, which a kept row's select puts first.
constexpr int named_columns() {
  int count = 1;
  for (const char c : kNotificationColumns) count += c == ',' ? 1 : 0;
  return count;
}
constexpr int kStartColumn = 6;
constexpr int kEndColumn = 7;
constexpr int kStatusColumn = 8;
// In the table's own order, which later versions only ever extend: key, then registration.
constexpr int kRowRegistration = 1;

std::size_t record_hash(const Notification& n) {
  const std::size_t application = std::hash<std::u16string>{}(n.application);
  const std::size_t arguments = n.has_arguments ? std::hash<std::u16string>{}(n.arguments) : 0;
  return application ^
         (arguments + 0x9e3779b97f4a7c15ULL + (application << 6) + (application >> 2));
}

std::optional<core::Ticks> ticks_of(const SYSTEMTIME& st) {
  return is_zero(st) ? std::nullopt : core::to_ticks(st);
}

// The same record: type, event, application, arguments and end.
bool same_record(const KeptRow& kept, const Notification& n) {
  return kept.n.type == n.type && kept.n.event == n.event && kept.n.application == n.application &&
         kept.n.has_arguments == n.has_arguments &&
         (!n.has_arguments || kept.n.arguments == n.arguments) && kept.end == ticks_of(n.end);
}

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
  if (const auto end = ticks_of(n.end)) {
    s.bind(5, column_of(*end));
  } else {
    s.bind_null(5);
  }
}

}  // namespace

bool RecordBatch::begin_batch() {
  if (in_batch()) return true;
  return m_impl
      .run([&] {
        auto tx = std::make_unique<sqlite::Transaction>(m_impl.db.get(),
                                                        sqlite::Transaction::Kind::Write);
        m_impl.batch.emplace();
        m_impl.batch->tx = std::move(tx);
        m_impl.batch->mark = std::make_unique<CommandMark>(m_impl.folder);
        return true;
      })
      .value_or(false);
}

bool RecordBatch::in_batch() const { return m_impl.batched(); }

bool RecordBatch::batch_lost() const {
  std::lock_guard lock(m_impl.mutex);
  return m_impl.batch && m_impl.batch->lost;
}

void DatabaseImpl::lose_batch() {
  if (!batch || batch->lost) return;
  batch->lost = Refusal{GetLastError(), last_error_detail()};
  // SQLite may have rolled back already; the transaction's end does it otherwise.
  batch->tx.reset();
  batch->mark.reset();
}

void DatabaseImpl::keep_removed(std::int64_t key) {
  // Built once: its address is the statement cache's key.
  static const std::string kKeep =
      "SELECT " + std::string(kNotificationColumns) + ", * FROM main.notification WHERE key = ?";
  Use keep(prepared(kKeep.c_str()));
  keep->bind(1, key);
  if (!keep->step()) return;
  KeptRow kept;
  kept.n = read_row(*keep);
  if (!keep->is_null(kStartColumn)) kept.start = core::Ticks{keep->int64(kStartColumn)};
  if (!keep->is_null(kEndColumn)) kept.end = core::Ticks{keep->int64(kEndColumn)};
  kept.status = keep->int64(kStatusColumn);
  if (!keep->is_null(kClaimLeadColumn)) kept.lead = keep->int64(kClaimLeadColumn);
  for (int c = named_columns(); c < keep->columns(); ++c) {
    sqlite::Value value = keep->value(c);
    if (!value) throw std::bad_alloc();
    kept.row.push_back(std::move(value));
  }
  batch->by_record.emplace(record_hash(kept.n), batch->removed.size());
  batch->removed.push_back(std::move(kept));
}

std::optional<std::int64_t> DatabaseImpl::bring_back(const Notification& n) {
  std::vector<KeptRow>& removed = batch->removed;
  const std::optional<core::Ticks> start_ticks = ticks_of(n.start);
  // Plain values: the optional's use below reads as maybe unset to the optimiser.
  const bool timed = start_ticks.has_value();
  const core::Ticks start = start_ticks.value_or(core::Ticks{0});
  const auto local_now = core::to_ticks(core::to_local(core::DeviceClock::now()));
  // Whether something later than `kept` is pending for the same record: then that firing's
  // successor is there already, and the registration is that one's, not its.
  // Not a structured binding: clang 14 cannot capture one in the lambda below.
  const auto same_hash = batch->by_record.equal_range(record_hash(n));
  const auto first = same_hash.first;
  const auto end = same_hash.second;
  const auto followed = [&](const KeptRow& kept) {
    for (auto it = first; it != end; ++it) {
      const KeptRow& other = removed[it->second];
      if (&other != &kept && !other.back && other.status == 0 && same_record(other, n) &&
          other.start && *other.start > *kept.start) {
        return true;
      }
    }
    Use later(prepared(
        "SELECT 1 FROM main.notification WHERE type = ?1 AND event = ?2 AND application = ?3 AND "
        "arguments IS ?4 AND end_ticks IS ?5 AND status = 0 AND start_ticks > ?6 LIMIT 1"));
    bind_same_record(*later, n);
    later->bind(6, column_of(*kept.start));
    return later->step();
  };
  std::optional<std::size_t> chosen;
  std::optional<std::size_t> earliest_under_way;
  for (auto it = first; it != end; ++it) {
    const std::size_t i = it->second;
    const KeptRow& kept = removed[i];
    if (kept.back || !same_record(kept, n)) continue;
    if (kept.start.has_value() == timed && (!timed || *kept.start == start)) {
      // The one removed first, when the same record was there twice.
      if (!chosen || i < *chosen) chosen = i;
      continue;
    }
    if (!timed || !kept.start || *kept.start >= start) continue;
    // An earlier start still firing: due and pending, being started, or started by a program
    // that is still running and so may not have registered what follows yet.
    const bool under_way = (kept.status == 0 && local_now && *kept.start <= *local_now) ||
                           kept.status == 2 ||
                           (kept.status == 1 && kept.lead && process_lives(*kept.lead));
    if (under_way && !followed(kept) &&
        (!earliest_under_way || *kept.start < *removed[*earliest_under_way].start)) {
      earliest_under_way = i;
    }
  }
  if (!chosen) chosen = earliest_under_way;
  if (!chosen) return std::nullopt;
  KeptRow& kept = removed[*chosen];
  const auto columns = static_cast<int>(kept.row.size());
  if (!batch->restore || batch->restore_columns != columns) {
    std::string sql = "INSERT INTO main.notification VALUES (";
    for (int c = 1; c <= columns; ++c) sql += (c > 1 ? ", ?" : "?") + std::to_string(c);
    batch->restore = std::make_unique<sqlite::Statement>(db.get(), sql + ")");
    batch->restore_columns = columns;
  }
  // In the order of this command's registrations, as a new one would be.
  std::int64_t registration = 0;
  {
    Use last(prepared("SELECT coalesce(max(registration), 0) + 1 FROM main.notification"));
    last->step_row();
    registration = last->int64(0);
  }
  {
    Use restore(*batch->restore);
    for (int c = 0; c < columns; ++c) {
      if (c == kRowRegistration) {
        restore->bind(c + 1, registration);
      } else {
        restore->bind_value(c + 1, kept.row[static_cast<std::size_t>(c)].get());
      }
    }
    restore->step();
  }
  kept.back = true;
  return kept.n.key;
}

RecordBatch::BatchEnd RecordBatch::end_batch() {
  if (!in_batch()) return BatchEnd{true, false};
  const core::DeviceTime at = core::DeviceClock::now();
  bool changed = false;
  const bool committed =
      m_impl
          .run([&] {
            Batch& batch = *m_impl.batch;
            for (const KeptRow& kept : batch.removed) {
              if (kept.back) continue;
              m_impl.append_log(at, event_kind::kRemove, change_fields(kept.n.key, kept.n));
              batch.changed = true;
            }
            batch.tx->commit();
            changed = batch.changed;
            return true;
          })
          .value_or(false);
  {
    std::lock_guard lock(m_impl.mutex);
    m_impl.batch.reset();
  }
  return BatchEnd{committed, committed && changed};
}

void RecordBatch::abandon_batch() {
  std::lock_guard lock(m_impl.mutex);
  m_impl.batch.reset();
}

}  // namespace platform::notify
