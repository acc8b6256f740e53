// Recovery after a restart.
#include "device/Recovery.h"

#include "device/Records.h"
#include "device/Report.h"
#include "device/WallTime.h"
#include "platform/core/Clock.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"

namespace device {

namespace notify = platform::notify;

// A claim is started only once the host clock has reached the due instant recorded with it
// (launch sleeps until then; a late one was past it already). So a claim whose recorded due is
// still ahead was certainly not started, and fires again, once. Any other may have started
// just before the kill: it is confirmed and not fired again, and the log says it may be lost.
// The recorded due decides, not one computed now: a device clock set between a start and this
// recovery would move a computed due ahead of now, and a started claim would fire twice. Only
// the host clock stepping back across a kill could still repeat one. A claim with no recorded
// due (made before the database kept it with the claim, its record since gone from the log)
// counts as possibly started.
void recover_claims(notify::Database& db) {
  const auto claims = db.claimed();
  if (!claims) {
    (void)report_last_error("cannot read the unconfirmed claims");
    return;
  }
  const std::int64_t now = platform::clock::host_now();
  for (const notify::Database::Claim& c : *claims) {
    notify::JsonLine fields;
    fields.number("handle", handle_value(c.n.key)).host_text("due", format_wall_time(c.n.start));
    if (c.lead) {
      // Committed only while its child waited, and a waiting child always goes on: either
      // released, or, its service gone, checking the claim that names it.
      confirm_claim(db, c.n.key, notify::event_kind::kHanded, fields.number("lead", *c.lead).str());
    } else if (c.due && *c.due > now) {
      if (!db.release(c.n.key, notify::event_kind::kReclaimed, fields.str()))
        (void)report_last_error("cannot release a claim");
    } else {
      confirm_claim(db, c.n.key, notify::event_kind::kUnconfirmed, fields.str());
    }
  }
}

}  // namespace device
