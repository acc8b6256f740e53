// Recovery after a restart.
#include "device/service/Recovery.h"

#include "device/Records.h"
#include "device/Report.h"
#include "device/WallTime.h"
#include "platform/core/Clock.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

#include <string>

namespace device::service {

namespace notify = platform::notify;

// A claim without a lead child's word to tell is started only once the host clock has reached
// the due instant recorded with it (launch sleeps until then; a late one was past it already). So a
// claim whose recorded due is still ahead was certainly not started, and fires again, once. Any
// other may have started just before the kill: it is confirmed and not fired again, and the log
// says it may be lost. The recorded due decides, not one computed now: a device clock set between a
// start and this recovery would move a computed due ahead of now, and a started claim would fire
// twice. Only the host clock stepping back across a kill could still repeat one. A claim with no
// recorded due (made before the database kept it with the claim, its record since gone from the
// log) counts as possibly started.
void recover_claims(notify::Database& db, platform::host::LeadWords& words) {
  using State = platform::host::LeadWords::State;
  const auto claims = db.claimed();
  if (!claims) {
    (void)report_last_error("cannot read the unconfirmed claims");
    return;
  }
  // After a reboot no child is left, and what the words said may not have reached the disk.
  const bool trusted = words.of_this_boot();
  const std::int64_t now = platform::core::HostClock::now().time_since_epoch().count();
  const auto release = [&](const notify::Database::Claim& c, const std::string& fields) {
    if (!db.release(c.n.key, notify::event_kind::kReclaimed, fields))
      (void)report_last_error("cannot release a claim");
  };
  for (const notify::Database::Claim& c : *claims) {
    notify::JsonLine fields;
    fields.number("handle", handle_value(c.n.key)).host_text("due", format_wall_time(c.n.start));
    if (c.lead && trusted && c.due) {
      fields.number("lead", *c.lead);
      // The lead child's word, and those of any the killed service made in its place.
      const auto tickets = words.of_start(c.n.key, *c.due);
      // No word for it (its file lost meanwhile): the child alone decides, as it always could.
      bool started = tickets.empty();
      for (const auto& t : tickets) {
        // Taken here, a word is never taken by its child, wherever that child is.
        if (!words.decide(t, State::Withdrawn) && words.state(t) == State::Executing)
          started = true;
      }
      if (started) {
        confirm_claim(db, c.n.key, notify::event_kind::kHanded, fields.str());
      } else {
        release(c, fields.str());
      }
      continue;
    }
    if (c.due && c.due->time_since_epoch().count() > now) {
      release(c, fields.str());
    } else {
      confirm_claim(db, c.n.key, notify::event_kind::kUnconfirmed, fields.str());
    }
  }
  words.reset();
}

}  // namespace device::service
