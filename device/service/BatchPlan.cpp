// Planning the next batch: the pending notifications near the earliest, the lead, the trim.
#include "device/service/BatchPlan.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "device/Records.h"
#include "device/service/LeadPolicy.h"
#include "platform/core/Clock.h"
#include "platform/core/Clocks.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device::service {
namespace {

namespace clk = platform::core;
namespace notify = platform::notify;

BatchPlan failed(const char* what) {
  BatchPlan plan;
  plan.next = BatchPlan::Next::Failed;
  plan.failure = what;
  return plan;
}

}  // namespace

BatchPlan plan_batch(std::vector<Firings::Due> due, const LeadFor& lead, clk::HostTime now) {
  BatchPlan plan;
  if (due.empty()) return plan;
  std::stable_sort(due.begin(), due.end(),
                   [](const Firings::Due& a, const Firings::Due& b) { return a.due < b.due; });
  const clk::HostTime earliest = due.front().due;
  const auto within = [&](clk::Ticks span) {
    return static_cast<std::size_t>(
        std::upper_bound(due.begin(), due.end(), earliest + span,
                         [](clk::HostTime at, const Firings::Due& d) { return at < d.due; }) -
        due.begin());
  };
  std::size_t count = within(lead(1));
  for (std::size_t more = within(lead(count)); more > count; more = within(lead(count)))
    count = more;
  const clk::Ticks batch_lead = lead(count);
  plan.earliest = earliest;
  if (earliest - now > batch_lead) {
    plan.next = BatchPlan::Next::Wait;
    plan.timer_at = earliest - batch_lead;
    return plan;
  }
  due.erase(std::remove_if(due.begin(), due.end(),
                           [&](const Firings::Due& d) { return d.due - now > batch_lead; }),
            due.end());
  plan.next = BatchPlan::Next::Fire;
  plan.batch = std::move(due);
  return plan;
}

BatchPlan plan_next_batch(notify::Database& db, clk::Ticks offset, const LeadFor& lead) {
  const auto next = db.earliest_pending();
  if (!next.read) return failed("cannot read the notifications");
  if (!next.next) return BatchPlan{};
  // The ones due near the earliest, in its local time; a daylight-saving step that puts a later
  // wall time before it only leaves that one for the next batch. A start in the second pass of a
  // repeated hour is due that much after its wall time's first instant, and later wall times
  // within that span may be due before it.
  const auto first_ticks = clk::to_ticks(next.next->start);
  const auto first_due = notify::due_instant(*next.next);
  const auto first_instant = clk::from_local(next.next->start);
  const clk::Ticks repeated =
      first_due && first_instant ? *first_due - *first_instant : clk::Ticks{0};
  std::optional<std::vector<notify::Notification>> near;
  if (first_ticks)
    near = db.pending_by(*first_ticks + LeadPolicy::kMaxLead + repeated, kMaxBatch);
  if (!near || near->empty()) near = std::vector<notify::Notification>{*next.next};
  std::vector<Firings::Due> due;
  bool settled = false;
  for (const notify::Notification& n : *near) {
    if (const auto local = notify::due_instant(n)) {
      due.push_back({n, clk::on_host(*local, offset)});
    } else if (db.claim(n.key, clk::HostClock::now())) {
      // The database validates start times, so this is a record written by something else.
      confirm_claim(db, n.key, notify::event_kind::kSkip,
                    notify::JsonLine()
                        .number("handle", handle_value(n.key))
                        .host_text("reason", "invalid start time")
                        .str());
      settled = true;
    }
  }
  if (due.empty()) {
    if (!settled) return failed("cannot settle a notification that cannot fire");
    BatchPlan plan;
    plan.next = BatchPlan::Next::Settled;
    return plan;
  }
  return plan_batch(std::move(due), lead, clk::HostClock::now());
}

}  // namespace device::service
