// The notification database: one SQLite file in the device folder holding the notifications,
// the device state and a bounded event log. Every write is one immediate transaction, so
// concurrent processes neither lose writes nor see a busy error. A file that is damaged or not
// ours is reported (last error set, detail naming the file and the fault), never replaced.
// The implementation is split by job over Database*.cpp, sharing the private DatabaseImpl.h.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
  std::optional<std::int64_t> registered;
  DWORD status = 0;  // 0 pending, CNS_SIGNALLED once fired (or claimed)
  // Claimed by the service for a start it has not yet confirmed. Only the service looks at this;
  // to everyone else a claimed notification is simply signalled.
  bool claimed = false;
};

// The device instant a notification's start time names: core::from_local of its start, a time
// in a fall-back overlap taken at its first instant not before the registration. Null for a
// start time that is not a valid calendar time.
std::optional<std::int64_t> due_instant(const Notification& n);

enum class PowerState { on, unattended, suspended };
const char* to_string(PowerState state);
std::optional<PowerState> power_state_from_string(std::string_view name);

// What the service saw at the host's last resume from suspend.
struct HostResume {
  std::int64_t wall_ms = 0;       // host CLOCK_REALTIME at the resume, ms since the Unix epoch
  std::int64_t monotonic_us = 0;  // CLOCK_MONOTONIC at the resume, us (logind's idle times use it)
  std::optional<std::int64_t> alarm_ms;  // the wake alarm's instant (CLOCK_REALTIME ms), if armed
  // The resume came within [alarm - 1 s, alarm + 30 s] and the alarm had expired. User input is
  // not part of this: the program that runs then checks it.
  bool woken_by_us = false;
  bool operator==(const HostResume&) const = default;
};

// One line of the event log. `fields` is a JSON object's text with the event's details.
struct LogRecord {
  std::int64_t id = 0;
  std::int64_t at = 0;  // device instant, clock ticks (see platform/core/Clock.h)
  std::string kind;     // one of platform/notify/EventKinds.h
  std::string fields;
};

class Database {
 public:
  // Opens (creating when absent) the database in the device folder. Null with the last error set.
  static std::unique_ptr<Database> open(const std::filesystem::path& device_folder);
  const std::filesystem::path& folder() const;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Each call below is one transaction. Failures return null/false with the last error set.
  // insert, replace and remove log "register", "replace" and "remove" in that same transaction.
  // The database only stores: making sure a service runs and notifying it of a change is its
  // callers' part (platform/client).
  std::optional<std::int64_t> insert(const Notification& n);  // returns the new key
  bool replace(std::int64_t key, const Notification& n);      // ERROR_INVALID_HANDLE if unknown
  bool remove(std::int64_t key);                              // ERROR_INVALID_HANDLE if unknown
  std::optional<std::vector<std::int64_t>> keys();            // in registration order

  // One dialog command's calls as one transaction, committed at the command's end: after a kill
  // at any moment the database holds what it held before the command or everything the command
  // did. begin_batch takes the write lock, which the batch holds until its end; false, with the
  // last error set and nothing open, when it fails. Within the batch:
  // - a refused call (an unknown handle, a record that is not valid) fails alone;
  // - any other failure (a full disk, an I/O error) gives up the whole batch: nothing of it
  //   stays, and every later call until end_batch fails with that error;
  // - a registration standing for a notification the batch removed brings that one back (its
  //   key, its state, its claim), placed as if registered now: one with the same record, or
  //   one with the same record but an earlier start that is still to fire (pending), being
  //   started (claimed), or just started by a program still running, when nothing later is
  //   pending for it. Re-registering an unchanged schedule so leaves a firing in progress
  //   alone: it fires once, and what its program registers next stays the only next.
  bool begin_batch();
  bool in_batch() const;
  // Whether the open batch was given up (its calls fail since).
  bool batch_lost() const;
  // Commits the batch: `committed` false with the last error set when the commit failed or the
  // batch was given up (nothing of it stays); `changed` when a notification was added, replaced
  // or removed by it. The batch is closed either way.
  struct BatchEnd {
    bool committed = false;
    bool changed = false;
  };
  BatchEnd end_batch();
  // Closes the batch without its changes.
  void abandon_batch();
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
  // The pending CNT_TIME notifications whose start (device local ticks) is at most
  // `start_ticks`, earliest first, at most `limit` of them.
  std::optional<std::vector<Notification>> pending_by(std::int64_t start_ticks, std::size_t limit);

  // Firing is claim, start, confirm. A claim makes a pending notification signalled (claimed
  // set), keeps `due` with it and appends a "claim" record holding `due`, in one transaction;
  // `due` is the caller's, returned by claimed(). False if it was not pending or is gone
  // (nothing happened).
  bool claim(std::int64_t key, std::int64_t due);
  // Claims of a batch in one transaction, each as claim() makes it, with the pid of the lead
  // process that starts it (0: none) kept with it. Which of them were claimed, in their order.
  struct ClaimRequest {
    std::int64_t key = 0;
    std::int64_t due = 0;
    std::int64_t lead = 0;
  };
  std::optional<std::vector<bool>> claim_all(const std::vector<ClaimRequest>& requests);
  // Whether the claim on `key` was made for the lead process `lead` and not given back since
  // (confirmed or not); false when gone, pending again or claimed for another.
  std::optional<bool> claimed_for(std::int64_t key, std::int64_t lead);
  // Confirms a claim (signalled for good) and, when kind is not empty, appends that log record
  // in the same transaction. A notification no longer claimed (gone, or replaced and so pending
  // again) is left as it is; the record is still written.
  bool confirm(std::int64_t key, std::string_view kind = {}, std::string_view fields_json = {});
  // Confirms a batch in one transaction, each as confirm() does.
  struct Settlement {
    std::int64_t key = 0;
    std::string kind;
    std::string fields_json;
  };
  bool confirm_all(const std::vector<Settlement>& settlements);
  // Gives a claim up: the notification is pending again (unless no longer claimed), and the
  // record is appended as for confirm.
  bool release(std::int64_t key, std::string_view kind = {}, std::string_view fields_json = {});
  // The claims not confirmed, in registration order, each with the `due` its claim was given.
  // Only a claim made by a program whose files had no place for it, and whose "claim" record had
  // already left the bounded log when the file was upgraded, has none.
  struct Claim {
    Notification n;
    std::optional<std::int64_t> due;
    std::optional<std::int64_t> lead;  // the pid of its lead process, when it has one
  };
  std::optional<std::vector<Claim>> claimed();

  std::optional<PowerState> power_state();
  bool set_power_state(PowerState state);
  std::optional<std::int64_t> clock_offset();  // ticks
  bool set_clock_offset(std::int64_t ticks);
  // The device's time zone: a zone name of the host's time-zone database, or empty when the
  // device follows the host's zone.
  std::optional<std::string> time_zone();
  bool set_time_zone(std::string_view zone);
  // Off (the default) keeps the emulated power; on binds the power calls to the host's.
  // set_host_power logs "host-power" in its transaction.
  std::optional<bool> host_power();
  bool set_host_power(bool on);
  // What last_host_resume found: `read` false when the database could not be read (last error
  // set); otherwise `resume` is the last one recorded, or empty before the first.
  struct LastResume {
    bool read = false;
    std::optional<HostResume> resume;
  };
  LastResume last_host_resume();
  // Keeps `resume` as the last one, replacing the one before, and logs "resume" with its fields
  // in the same transaction.
  bool record_host_resume(const HostResume& resume);
  // The service's word on waking the host, one line ("" before it has said): whether its wake
  // alarm is armed and how, or why the machine will not be woken. The tool's status prints it.
  std::optional<std::string> wake_note();
  bool set_wake_note(std::string_view line);

  // Appends to the event log (kept to its last kLogLimit records).
  static constexpr std::int64_t kLogLimit = 10000;
  bool log(std::string_view kind, std::string_view fields_json);
  std::optional<std::vector<LogRecord>> log_after(std::int64_t id);
  // The latest "process" record (a program CreateProcessW started) of `pid`, if the log still
  // holds one, with its "parent" field (0 when it has none).
  struct ProcessRecord {
    LogRecord record;
    std::int64_t parent = 0;
  };
  std::optional<std::optional<ProcessRecord>> last_process_record(std::int64_t pid);

  // For the service, which learns of other processes' commits through the write-ahead log:
  // SQLite's data_version, which changes when another connection has committed. after_writers
  // first waits for a write transaction in progress to end, so its commit is counted.
  std::optional<std::int64_t> data_version(bool after_writers);
  // Checkpoints the write-ahead log into the file and empties it, without waiting: false when
  // another process still uses the log (nothing lost; try again later).
  std::optional<bool> checkpoint_now();
  // For the service: from now on a commit of this connection that leaves the log longer than
  // kCheckpointFrames pages copies it into the file (SQLite's own upkeep). Other connections'
  // commits do so only past kAnyoneCheckpointFrames, a log the service let grow under writers
  // that never paused; below that a commit costs its own flush alone (a scheduled run's re-arm
  // before its command starts, say), and the log is left to the service's upkeep and to the
  // last connection's close.
  void checkpoint_on_commit();
  static constexpr int kCheckpointFrames = 1000;
  static constexpr int kAnyoneCheckpointFrames = 4 * kCheckpointFrames;
  // The write-ahead log is kept to this size after each checkpoint (journal_size_limit).
  static constexpr std::int64_t kLogFileLimit = 4 * 1024 * 1024;

  // "ok", or what PRAGMA integrity_check reports.
  std::optional<std::string> integrity_check();
  // "ok", or what PRAGMA quick_check finds in the whole file. Opening checks only what costs the
  // same at any size; this walks every page.
  std::optional<std::string> quick_check();
  // quick_check, with damage as the last error (ERROR_FILE_CORRUPT naming the file and what
  // was found). The file is never changed to mend it.
  bool verify();

 private:
  struct Impl;
  explicit Database(std::unique_ptr<Impl> impl);
  bool settle_claims(const std::vector<Settlement>& settlements, int status);
  std::unique_ptr<Impl> m_impl;
};

// The process's connection to the device folder's database, opened on first use. Null with the
// last error set when the folder or the file is unusable.
Database* shared();
// For tests that switch device folders within one process.
void reset_shared();

}  // namespace platform::notify
