// The program's use of the notification database: which notifications are its own, registering
// an entry's next occurrence, removing its notifications, and reading the schedule back. Each
// entry is one CNT_TIME notification whose application is this executable and whose arguments
// are the entry's argument string.
#pragma once
#include "notify.h"
#include "schedule/ScheduleEntry.h"
#include "schedule/ScheduleNode.h"
#include "wintypes.h"

// The notification read buffer: header, trigger and strings of one notification.
constexpr DWORD STORE_BUFFER_SIZE = 8192;
// The handles a pass asks for first; it asks again, with room for all, when there are more.
constexpr DWORD STORE_FIRST_HANDLES = 256;

// TRUE when the notification read back belongs to the program whose own name (its executable
// path from the last backslash on, backslash included) is ownName: a CNT_TIME trigger whose
// application starts with a backslash and ends in ownName, letter case ignored. The directory
// is not compared.
BOOL IsOwnTrigger(const CE_NOTIFICATION_INFO_HEADER* header, LPCWSTR ownName);

// Registers the entry's next occurrence (ComputeNextRun with the given force flag) as a
// notification that starts this executable with the entry's argument string. An entry without
// weekday (m_days 0 or exactly the marker) or with an hour above 23 or a minute above 59 is not
// registered and gives FALSE with no message. A registration the database refuses, or one made
// where the executable's path cannot be read whole (it is longer than 259 code units), shows
// "Could not create Notification Trigger", stores nothing and gives FALSE once the message is
// dismissed.
[[nodiscard]] BOOL CreateTrigger(const CScheduleEntry& entry, BOOL force);

// With all, removes every notification of this program. Without it, removes those that have
// fired (CNS_SIGNALLED) and whose start time is not later than one moment of now taken at the
// start of the pass; a notification that has not fired yet is kept, so its entry is not lost.
// Every notification the database holds is looked at. Notifications that cannot be read are
// skipped. S_OK; E_OUTOFMEMORY (database untouched) when the read buffer or the handle array is
// not available; E_FAIL (database untouched) when the handles cannot be listed, with the last
// error the listing set, or when the executable's path cannot be read whole, so the own name
// is unknown.
[[nodiscard]] HRESULT ClearTriggers(BOOL all);

// The stored schedule: one node per notification of this program, in the order the database
// lists the handles (all of them), each holding ParseArguments of the
// notification's argument string, so an absent or malformed one gives the empty entry and a
// decoded one keeps its marker bits; a fired notification that a run has re-armed already is
// left out as ReadSchedule leaves it out. A notification that cannot be read is left out. Null
// when none is found, the read buffer or the handle array is not available, the handles cannot
// be listed, or the executable's path cannot be read whole. When a node
// cannot be allocated the pass ends there and returns the nodes read before. The caller owns
// the list: deleting the head frees it.
[[nodiscard]] CScheduleNode* LoadEntries();

// The schedule as it stands, read as LoadEntries reads it but saying whether the read was whole.
// A fired notification (CNS_SIGNALLED) followed by one of the same argument string that has not
// fired, starting later, is left out: its run has re-armed the entry already, and the fired one
// only waits for the run to remove it. Each pending notification follows one fired one at most,
// so two equal entries stay two. *entries is the list (null when empty) and the caller owns it.
// S_OK when every notification was looked at; E_OUTOFMEMORY when the read buffer, the handle
// array or a node was not available (*entries then holds the nodes made before); E_FAIL when
// the handles could not be listed or the executable's path cannot be read whole, with the last
// error set.
[[nodiscard]] HRESULT ReadSchedule(CScheduleNode** entries);
