// The notification database's notifications: storing, replacing and removing them, reading them
// back whole or a page at a time, and the next to fire.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/notify/DatabasePart.h"
#include "wintypes.h"

namespace platform::notify {

// One stored notification. Times are device-local wall times exactly as registered.
struct Notification {
  std::int64_t key = 0;    // never reused; the handle is core::notification_handle(key)
  std::int64_t order = 0;  // registration order: a replaced notification keeps its place
  DWORD type = 0;
  DWORD event = 0;
  std::u16string application;
  std::u16string arguments;
  bool has_arguments = true;  // false: registered without arguments (a null lpszArguments)
  SYSTEMTIME start{};
  SYSTEMTIME end{};
  // The device instant it was registered (or last replaced) at, which settles a start time in a
  // fall-back overlap (see due_instant); null for one stored before the database kept it.
  std::optional<core::DeviceTime> registered;
  DWORD status = 0;  // 0 pending, CNS_SIGNALLED once fired (or claimed)
  // Claimed by the service for a start it has not yet confirmed. Only the service looks at this;
  // to everyone else a claimed notification is simply signalled.
  bool claimed = false;
};

// The device instant a notification's start time names: core::from_local of its start, a time
// in a fall-back overlap taken at its first instant not before the registration. Null for a
// start time that is not a valid calendar time.
std::optional<core::DeviceTime> due_instant(const Notification& n);

class NotificationRecords : protected DatabasePart {
 public:
  // Each call is one transaction. Failures return null/false with the last error set.
  // insert, replace and remove log "register", "replace" and "remove" in that same transaction.
  // The database only stores: making sure a service runs and notifying it of a change is its
  // callers' part (platform/client).
  std::optional<std::int64_t> insert(const Notification& n);  // returns the new key
  bool replace(std::int64_t key, const Notification& n);      // ERROR_INVALID_HANDLE if unknown
  bool remove(std::int64_t key);                              // ERROR_INVALID_HANDLE if unknown
  std::optional<std::vector<std::int64_t>> keys();            // in registration order

  // The first `limit` keys in registration order and how many there are, in one snapshot: what
  // a caller with room for `limit` handles reads, at the cost of `limit` whatever else is stored.
  // With `keep_records`, the same snapshot's first notifications are kept for get_listed, and
  // read ahead a page at a time: a caller that lists and then reads each in order makes one read
  // transaction a page of 256, not one a notification.
  struct FirstKeys {
    std::vector<std::int64_t> keys;
    std::int64_t total = 0;
  };
  std::optional<FirstKeys> first_keys(std::size_t limit, bool keep_records = false);
  // The record first_keys kept for `key`, once, as of that listing or of the page read ahead
  // for it; otherwise (read already, replaced or removed by this connection since, or not
  // listed) what get reads now.
  std::optional<Notification> get_listed(std::int64_t key);
  // Up to `limit` notifications registered after `order` (0: from the first), in registration
  // order: a long listing read a page at a time, each page its own snapshot.
  std::optional<std::vector<Notification>> page_after(std::int64_t order, std::size_t limit);
  // The same into the first elements of `page`, grown when short and otherwise reused, so that
  // a listing of any length allocates for its first page only. Returns how many were read.
  std::optional<std::size_t> page_after(std::int64_t order, std::size_t limit,
                                        std::vector<Notification>& page);
  // For a caller that reads each notification once (a listing): a page cache of a few pages, so
  // that its memory stays the same at any size. False with the last error set on failure.
  bool read_each_once();
  std::optional<Notification> get(std::int64_t key);  // ERROR_INVALID_HANDLE if unknown
  std::optional<std::vector<Notification>> all();     // in registration order

  // What earliest_pending found: `read` false when the database could not be read (last error
  // set); otherwise `next` is the pending CNT_TIME notification with the earliest start (the
  // earlier registered of equal ones), or empty when none is pending.
  struct NextPending {
    bool read = false;
    std::optional<Notification> next;
  };
  NextPending earliest_pending();
  // The pending CNT_TIME notifications whose start, a device-local wall time counted as
  // core::to_ticks counts it, is at most `local_start`, earliest first, at most `limit` of them.
  std::optional<std::vector<Notification>> pending_by(core::Ticks local_start, std::size_t limit);

 protected:
  using DatabasePart::DatabasePart;
};

}  // namespace platform::notify
