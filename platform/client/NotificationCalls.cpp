// The CE notification calls over the shared notification database, within the running dialog
// command's transaction when there is one (CommandBatch.h). A change outside one is durable
// before the service is notified of it, and a registration first makes sure a service runs to
// fire it: one nothing would fire is refused with the start's error, changing nothing.
#include <cstring>
#include <string>

#include "notify.h"
#include "platform/client/CommandBatch.h"
#include "platform/client/ServiceNotify.h"
#include "platform/client/ServiceStart.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/notify/Database.h"
#include "winbase.h"
#include "winerror.h"

namespace {

using platform::notify::Notification;

// SYSTEMTIME is eight WORDs without padding, so comparing the bytes compares exactly the fields.
// One nonzero field, even the milliseconds alone, makes the time count as given.
bool is_zero(const SYSTEMTIME& st) {
  static constexpr SYSTEMTIME kZero{};
  return std::memcmp(&st, &kZero, sizeof st) == 0;
}

// The conversion is run only for its range check; the converted time is dropped.
bool is_valid(const SYSTEMTIME& st) {
  FILETIME ignored{};
  return SystemTimeToFileTime(&st, &ignored) != FALSE;
}

// The result is false in every case, so a check can set the error and leave in one return
// statement.
bool refuse(const char* why) {
  platform::fail(ERROR_INVALID_PARAMETER, std::string("invalid notification: ") + why);
  return false;
}

// The platform's limits: a path of MAX_PATH - 1 characters, a command line of 32,767 code units.
constexpr std::size_t kMaxApplication = 259;
constexpr std::size_t kMaxArguments = 32'767;

std::size_t length_of(const WCHAR* s) { return s != nullptr ? std::u16string_view(s).size() : 0; }

// The order matters: the pointer is tested before dwSize, and dwSize before the remaining fields,
// since a record of another size may not be laid out as this code reads it.
bool check_record(const CE_NOTIFICATION_TRIGGER* t) {
  if (t == nullptr) return refuse("no trigger record");
  if (t->dwSize != sizeof(CE_NOTIFICATION_TRIGGER)) {
    return refuse(("dwSize is " + std::to_string(t->dwSize) + ", not " +
                   std::to_string(sizeof(CE_NOTIFICATION_TRIGGER)))
                      .c_str());
  }
  if (t->dwType != CNT_EVENT && t->dwType != CNT_TIME && t->dwType != CNT_PERIOD &&
      t->dwType != CNT_CLASSICTIME) {
    return refuse(("unknown dwType " + std::to_string(t->dwType)).c_str());
  }
  if (t->lpszApplication == nullptr || t->lpszApplication[0] == u'\0') {
    return refuse("no application");
  }
  // The length leaves out the terminator: 259 characters pass, 260 are refused.
  if (const std::size_t length = length_of(t->lpszApplication); length > kMaxApplication) {
    return refuse(("the application is " + std::to_string(length) + " characters long, more than " +
                   std::to_string(kMaxApplication))
                      .c_str());
  }
  if (const std::size_t length = length_of(t->lpszArguments); length > kMaxArguments) {
    return refuse(("the arguments are " + std::to_string(length) + " code units long, more than " +
                   std::to_string(kMaxArguments))
                      .c_str());
  }
  // An all-zero start fails here, because month 0 is no valid date. Only an event may leave its
  // start zero, which the next check lets through; a zero end passes for every type.
  if (t->dwType != CNT_EVENT && !is_valid(t->stStartTime)) return refuse("not a valid start time");
  if (t->dwType == CNT_EVENT && !is_zero(t->stStartTime) && !is_valid(t->stStartTime)) {
    return refuse("not a valid start time");
  }
  if (!is_zero(t->stEndTime) && !is_valid(t->stEndTime)) return refuse("not a valid end time");
  return true;
}

std::u16string units_of(const WCHAR* s) {
  return s != nullptr ? std::u16string(s) : std::u16string();
}

// Copies the strings, so the record does not depend on the caller's pointers. has_arguments keeps
// null apart from an empty string, which units_of alone would merge, so that CeGetUserNotification
// can give back null for null.
Notification record_of(const CE_NOTIFICATION_TRIGGER& t) {
  Notification n;
  n.type = t.dwType;
  n.event = t.dwEvent;
  n.application = units_of(t.lpszApplication);
  n.has_arguments = t.lpszArguments != nullptr;
  n.arguments = units_of(t.lpszArguments);
  n.start = t.stStartTime;
  n.end = t.stEndTime;
  return n;
}

// Rounds up to the next multiple by integer division: offset 10 with alignment 4 gives 13 / 4 * 4
// = 12, while 12 stays 12.
constexpr std::size_t align_up(std::size_t offset, std::size_t alignment) {
  return (offset + alignment - 1) / alignment * alignment;
}

// Where each part goes in the caller's buffer: header, trigger, then the strings.
struct Layout {
  std::size_t trigger = 0;
  std::size_t application = 0;
  std::size_t arguments = 0;
  std::size_t size = 0;
};

// Offsets are in bytes from the buffer's start, and each string counts its terminator. With
// application "ab" and arguments "c", the arguments start 6 bytes after the application and take 4
// more. They need no rounding, since the application fills whole WCHARs. Without arguments, the
// size equals the arguments offset.
Layout layout_of(const Notification& n) {
  Layout l;
  l.trigger = align_up(sizeof(CE_NOTIFICATION_INFO_HEADER), alignof(CE_NOTIFICATION_TRIGGER));
  l.application = align_up(l.trigger + sizeof(CE_NOTIFICATION_TRIGGER), alignof(WCHAR));
  l.arguments = l.application + (n.application.size() + 1) * sizeof(WCHAR);
  l.size = l.arguments + (n.has_arguments ? (n.arguments.size() + 1) * sizeof(WCHAR) : 0);
  return l;
}

void copy_string(LPBYTE at, const std::u16string& s) {
  std::memcpy(at, s.c_str(), (s.size() + 1) * sizeof(WCHAR));
}

// Outside a command's batch a change is stored, then the service notified, and a registration
// first makes sure a service runs to fire it; a batch did that when it began and notifies once
// at its end.
template <typename Change>
bool store_and_notify(platform::notify::Database& db, bool registration, Change&& change) {
  const bool batched = db.in_batch();
  // This precedes the change, so a failed start leaves the database as it was. A removal passes
  // registration as false and starts no service here.
  if (!batched && registration && !platform::client::ensure_service_at(db.folder())) return false;
  if (!change()) return false;
  if (!batched) (void)platform::client::notify_of_change(db);
  return true;
}

}  // namespace

HANDLE CeSetUserNotificationEx(HANDLE hNotification, CE_NOTIFICATION_TRIGGER* pcnt,
                               CE_USER_NOTIFICATION* /*pceun: this device shows nothing*/) {
  // The record and the handle are both checked before database_for_call, so a malformed call
  // neither opens the command's batch nor starts a service.
  if (!check_record(pcnt)) return nullptr;
  std::int64_t key = 0;
  if (hNotification != nullptr) {
    // Key 0 stands for no notification: from a handle it is an error, while with a null handle it
    // stays 0 and selects the insert below.
    key = platform::core::notification_key(hNotification);
    if (key == 0) {
      platform::fail(ERROR_INVALID_HANDLE, "not a notification handle");
      return nullptr;
    }
  }
  platform::notify::Database* db = platform::client::database_for_call();
  if (db == nullptr) return nullptr;
  const Notification record = record_of(*pcnt);
  // The lambda captures key by reference: an insert writes the new key into it, and a replace
  // leaves it alone, so the handle returned below fits both cases.
  const bool stored = store_and_notify(*db, true, [&] {
    if (key != 0) return db->replace(key, record);
    const std::optional<std::int64_t> added = db->insert(record);
    if (added) key = *added;
    return added.has_value();
  });
  return stored ? platform::core::notification_handle(key) : nullptr;
}

BOOL CeClearUserNotification(HANDLE hNotification) {
  const std::int64_t key = platform::core::notification_key(hNotification);
  if (key == 0) {
    platform::fail(ERROR_INVALID_HANDLE, "not a notification handle");
    return FALSE;
  }
  platform::notify::Database* db = platform::client::database_for_call();
  if (db == nullptr) return FALSE;
  return store_and_notify(*db, false, [&] { return db->remove(key); }) ? TRUE : FALSE;
}

BOOL CeGetUserNotificationHandles(HANDLE* rghNotifications, DWORD cHandles,
                                  LPDWORD pcHandlesNeeded) {
  // A null array is accepted with a count of 0, which lets a caller ask for the number alone.
  if (pcHandlesNeeded == nullptr || (rghNotifications == nullptr && cHandles != 0)) {
    platform::fail(ERROR_INVALID_PARAMETER, "no handle array or count");
    return FALSE;
  }
  platform::notify::Database* db = platform::client::database_for_call();
  if (db == nullptr) return FALSE;
  // Only as many keys as the caller has room for are read, and with them the first page of the
  // records that a pass reading each next is given by CeGetUserNotification.
  const auto first = db->first_keys(cHandles, cHandles > 0);
  if (!first) return FALSE;
  // The loop runs over the keys actually read, not over cHandles, so slots beyond them are left
  // untouched. The count reported comes from total instead, and an array too short for it is still
  // a success.
  for (std::size_t i = 0; i < first->keys.size(); ++i) {
    rghNotifications[i] = platform::core::notification_handle(first->keys[i]);
  }
  *pcHandlesNeeded = static_cast<DWORD>(first->total);
  return TRUE;
}

BOOL CeGetUserNotification(HANDLE hNotification, DWORD cBufferSize, LPDWORD pcBytesNeeded,
                           LPBYTE pBuffer) {
  if (pcBytesNeeded == nullptr) {
    platform::fail(ERROR_INVALID_PARAMETER, "no bytes-needed word");
    return FALSE;
  }
  const std::int64_t key = platform::core::notification_key(hNotification);
  if (key == 0) {
    *pcBytesNeeded = 0;
    platform::fail(ERROR_INVALID_HANDLE, "not a notification handle");
    return FALSE;
  }
  platform::notify::Database* db = platform::client::database_for_call();
  if (db == nullptr) return FALSE;
  const std::optional<Notification> n = db->get_listed(key);
  if (!n) {
    *pcBytesNeeded = 0;
    return FALSE;
  }
  const Layout l = layout_of(*n);
  *pcBytesNeeded = static_cast<DWORD>(l.size);
  // The size needed is already stored at this point, so a caller can pass a buffer size of 0, read
  // the size from the failure, and call again. Testing this before the null buffer makes such a
  // call fail with ERROR_INSUFFICIENT_BUFFER, not as a bad parameter.
  if (cBufferSize < l.size) {
    platform::fail(ERROR_INSUFFICIENT_BUFFER, "the notification needs " + std::to_string(l.size) +
                                                  " bytes, the buffer has " +
                                                  std::to_string(cBufferSize));
    return FALSE;
  }
  if (pBuffer == nullptr) {
    platform::fail(ERROR_INVALID_PARAMETER, "no buffer");
    return FALSE;
  }

  CE_NOTIFICATION_TRIGGER trigger{};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = n->type;
  trigger.dwEvent = n->event;
  // These pointers lead into the caller's own buffer, so they hold only while it stays in place: a
  // byte copy made elsewhere would still point back here.
  trigger.lpszApplication = reinterpret_cast<WCHAR*>(pBuffer + l.application);
  trigger.lpszArguments =
      n->has_arguments ? reinterpret_cast<WCHAR*>(pBuffer + l.arguments) : nullptr;
  trigger.stStartTime = n->start;
  trigger.stEndTime = n->end;
  CE_NOTIFICATION_INFO_HEADER header{};
  header.hNotification = hNotification;
  header.dwStatus = n->status;
  header.pcent = reinterpret_cast<CE_NOTIFICATION_TRIGGER*>(pBuffer + l.trigger);
  header.pceun = nullptr;

  // Both structures are built as locals and copied in as bytes, so the writes do not depend on how
  // pBuffer is aligned.
  std::memcpy(pBuffer, &header, sizeof header);
  std::memcpy(pBuffer + l.trigger, &trigger, sizeof trigger);
  copy_string(pBuffer + l.application, n->application);
  // The condition must match the one in layout_of: without arguments, l.arguments equals l.size,
  // and copying even an empty string would write its terminator past the size reported.
  if (n->has_arguments) copy_string(pBuffer + l.arguments, n->arguments);
  return TRUE;
}
