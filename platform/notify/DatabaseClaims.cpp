// Claims: the service's firing of a notification as claim, start, confirm (or release).
#include "platform/core/Clock.h"
#include "platform/notify/DatabaseImpl.h"

namespace platform::notify {

// The result is false both when the transaction failed and when the notification was not pending.
// front() has an element to read because claim_all returns one entry for each request, here
// exactly one.
bool Claims::claim(std::int64_t key, core::HostTime due) {
  const auto claimed = claim_all({ClaimRequest{key, due, 0}});
  return claimed && claimed->front();
}

std::optional<std::vector<bool>> Claims::claim_all(const std::vector<ClaimRequest>& requests) {
  // Read once, so the "claim" records of one batch all carry the same time.
  const core::DeviceTime at = core::DeviceClock::now();
  return m_impl.write([&] {
    std::vector<bool> claimed;
    claimed.reserve(requests.size());
    for (const ClaimRequest& r : requests) {
      // The status test sits in the update itself, so checking and claiming are one step: of two
      // callers after the same key, the second matches no row. The same holds when a key occurs
      // twice in one batch: its first entry is true and its second false.
      Use update(
          m_impl.prepared("UPDATE notification SET status = 2, claim_due = ?, claim_lead = ? "
                          "WHERE key = ? AND status = 0"));
      update->bind(1, column_of(r.due)).bind(3, r.key);
      // No lead is stored as NULL, which no comparison in SQL equals: after a claim with lead 0,
      // claimed_for(key, 0) finds nothing.
      if (r.lead > 0) {
        update->bind(2, r.lead);
      } else {
        update->bind_null(2);
      }
      update->step();
      // Must be read before append_log, whose own insert and delete would replace the count. It is
      // 0 when the key is gone or not pending, and then no record is written.
      const bool changed = sqlite3_changes(m_impl.db.get()) == 1;
      if (changed) m_impl.append_log(at, event_kind::kClaim, claim_fields(r.key, r.due, r.lead));
      claimed.push_back(changed);
    }
    return claimed;
  });
}

std::optional<bool> Claims::claimed_for(std::int64_t key, std::int64_t lead) {
  return m_impl.run([&] {
    // Status 2 is a claim not yet settled and status 1 a confirmed one; both count. The status
    // test is needed because a release puts the status back to 0 but leaves claim_lead in the row,
    // so the lead alone would still match.
    Use select(m_impl.prepared(
        "SELECT 1 FROM notification WHERE key = ? AND claim_lead = ? AND status <> 0"));
    select->bind(1, key).bind(2, lead);
    return select->step();
  });
}

// Ends claims in one transaction: status 1 when the start is confirmed, 0 when the claim is
// given back. Only a notification still claimed changes, so a replacement made meanwhile stays
// pending.
bool Claims::settle_claims(const std::vector<Settlement>& settlements, int status) {
  const core::DeviceTime at = core::DeviceClock::now();
  // Both forms clear claim_due and leave claim_lead: after a confirm, claimed_for and a batch's
  // bring_back still ask which process was started. After a release the old lead stays until the
  // next claim overwrites it.
  const char* sql =
      status == 1
          ? "UPDATE notification SET status = 1, claim_due = NULL WHERE key = ? AND status = 2"
          : "UPDATE notification SET status = 0, claim_due = NULL WHERE key = ? AND status = 2";
  return m_impl
      .write([&] {
        for (const Settlement& s : settlements) {
          Use update(m_impl.prepared(sql));
          update->bind(1, s.key);
          update->step();
          // An empty kind writes no record, and fields_json is then ignored. The record shares the
          // transaction with the status change, so a failure at any entry undoes the whole batch.
          if (!s.kind.empty()) m_impl.append_log(at, s.kind, s.fields_json);
        }
        return true;
      })
      .value_or(false);
}

bool Claims::confirm(std::int64_t key, std::string_view kind, std::string_view fields_json) {
  return settle_claims({Settlement{key, std::string(kind), std::string(fields_json)}}, 1);
}

bool Claims::confirm_all(const std::vector<Settlement>& settlements) {
  return settle_claims(settlements, 1);
}

// Back at status 0, the notification can be claimed again by claim_all, with a new due and lead.
bool Claims::release(std::int64_t key, std::string_view kind, std::string_view fields_json) {
  return settle_claims({Settlement{key, std::string(kind), std::string(fields_json)}}, 0);
}

std::optional<std::vector<Claims::Claim>> Claims::claimed() {
  return m_impl.run([&] {
    std::vector<Claim> result;
    // No index serves this: it is read once, when the service starts.
    Use select(m_impl.select_notifications("WHERE status = 2 ORDER BY registration"));
    while (select->step()) {
      // Both optionals start empty and are filled only from columns that are not NULL, so a
      // missing due or lead stays distinct from a stored value of 0.
      Claim c{DatabaseImpl::read_row(*select), std::nullopt, std::nullopt};
      if (!select->is_null(kClaimDueColumn))
        c.due = instant_of<core::HostClock>(select->int64(kClaimDueColumn));
      if (!select->is_null(kClaimLeadColumn)) c.lead = select->int64(kClaimLeadColumn);
      result.push_back(std::move(c));
    }
    return result;
  });
}

}  // namespace platform::notify
