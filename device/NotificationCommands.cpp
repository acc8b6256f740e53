// list, add and remove: the notification database through the device's own calls.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/Commands.h"
#include "device/ExactText.h"
#include "device/OwnArguments.h"
#include "device/Records.h"
#include "device/Report.h"
#include "device/WallTime.h"
#include "notify.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/JsonText.h"
#include "winbase.h"
#include "winerror.h"

namespace device {
namespace {

namespace notify = platform::notify;
using notify::json_string;
using notify::json_string_host;
using notify::JsonLine;

// A type outside these four comes out as its decimal number, so the plain listing still shows it.
std::string type_name(DWORD type) {
  switch (type) {
    case CNT_EVENT: return "event";
    case CNT_TIME: return "time";
    case CNT_PERIOD: return "period";
    case CNT_CLASSICTIME: return "classictime";
    default: return std::to_string(type);
  }
}

// A lone "-" stands for an empty list and gives []. Otherwise "a,b" gives ["a","b"]: at the last
// item find returns npos, and the oversized count makes substr take the rest.
std::string json_list(const std::string& comma_separated) {
  std::string out = "[";
  if (comma_separated != "-") {
    std::size_t from = 0;
    for (;;) {
      const std::size_t comma = comma_separated.find(',', from);
      if (out.size() > 1) out += ',';
      out += json_string_host(comma_separated.substr(from, comma - from));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
  }
  return out + "]";
}

// Pads each part to two digits, so 7 and 5 give "07:05"; snprintf cuts an oversized value to the
// buffer instead of overrunning it.
std::string two_digits(unsigned hour, unsigned minute) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02u:%02u", hour, minute);
  return buffer;
}

// One notification as list prints it: a JSON object, or the columns of the plain listing.
std::string list_line(const notify::Notification& n, bool json) {
  const bool signalled = (n.status & CNS_SIGNALLED) != 0;
  // Only a CNT_TIME notification has its arguments decoded. When that succeeds, JSON gains the
  // decoded fields beside the raw arguments, while the plain listing shows them in place of the
  // raw text.
  const auto own = n.type == CNT_TIME ? decode_own_arguments(n.arguments) : std::nullopt;
  if (json) {
    JsonLine line;
    // "arguments" is the literal null when the notification has none, which keeps that case apart
    // from an empty string, printed as "".
    line.number("handle", handle_value(n.key))
        .number("type", n.type)
        .text("application", n.application)
        .raw("arguments", n.has_arguments ? json_string(n.arguments) : "null")
        .host_text("start", format_wall_time(n.start))
        .host_text("status", signalled ? "signalled" : "pending");
    if (own) {
      line.raw("days", json_list(day_names(own->days)))
          .host_text("time", two_digits(own->hour, own->minute))
          .raw("options", json_list(option_names(own->flags)))
          .text("command", own->command);
    }
    return line.str() + "\n";
  }
  // "pending" carries two trailing spaces to match the nine letters of "signalled", so the
  // application column lines up.
  std::string out = std::to_string(handle_value(n.key)) + "  " + type_name(n.type) + "  " +
                    format_wall_time(n.start) + "  " + (signalled ? "signalled" : "pending  ") +
                    "  " + platform::text::to_host(n.application);
  if (own) {
    out += "  [" + day_names(own->days) + " " + two_digits(own->hour, own->minute) + " " +
           option_names(own->flags) + "] " + platform::text::to_host(own->command);
  } else if (n.has_arguments) {
    out += "  " + platform::text::to_host(n.arguments);
  }
  return out + "\n";
}

// Read and written a page at a time, so memory stays the same at any size and no read is held
// open while the output waits on its reader. A notification registered meanwhile may appear
// at the end; none appears twice.
constexpr std::size_t kListPage = 256;

}  // namespace

int list_notifications(bool json) {
  notify::Database* db = notify::shared();
  if (!db) return report_last_error("cannot open the notification database");
  if (!db->read_each_once()) return report_last_error("cannot read the notifications");
  for (std::int64_t after = 0;;) {
    const auto page = db->page_after(after, kListPage);
    if (!page) return report_last_error("cannot read the notifications");
    for (const notify::Notification& n : *page) std::fputs(list_line(n, json).c_str(), stdout);
    // A short page is the last one. With exactly 256 notifications the first page is full, so a
    // second, empty one is read and ends the loop here, before back() could be called on it.
    if (page->size() < kListPage) break;
    after = page->back().order;
  }
  // stdio buffers the output, so a failed write may only show at this flush; the command then
  // returns report's status instead of 0.
  return std::fflush(stdout) == 0 ? 0 : report("cannot write the list");
}

// Every check returns before the registration call, so rejected input registers nothing. On
// success the handle is printed in decimal, a form remove_notification accepts.
int add_notification(const std::string& application, const std::optional<std::string>& arguments,
                     const std::string& at, unsigned long type) {
  const auto start = parse_wall_time(at);
  if (!start) return usage(std::string("not a date and time (") + kWallTimeForms + "): " + at);
  std::string why;
  std::optional<std::u16string> app = exact_device_text(application, "--application", why);
  if (!app) return usage(why);
  // The service works from the root, so "w\rec.sh" would only ever mean "\w\rec.sh": the user
  // names that, or a bare program name that is searched in PATH.
  if (application.find_first_of("\\/") != std::string::npos && application[0] != '\\' &&
      application[0] != '/')
    return usage("--application " + application +
                 " has a folder but does not start at the root (\\); name it from the root, " +
                 "or give a bare program name to search in PATH");
  // Starts as an empty string, not as nullopt, so that an empty optional below can only mean a
  // failed conversion, never that no arguments were given.
  std::optional<std::u16string> args = std::u16string();
  if (arguments) args = exact_device_text(*arguments, "--arguments", why);
  if (!args) return usage(why);
  CE_NOTIFICATION_TRIGGER trigger{};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = static_cast<DWORD>(type);
  trigger.dwEvent = 0;
  // The trigger only points into app and args, so both strings must stay alive and unchanged until
  // the registration call returns.
  trigger.lpszApplication = app->data();
  // A null pointer says there are no arguments; an empty string given by the user is still passed
  // as a string.
  trigger.lpszArguments = arguments ? args->data() : nullptr;
  trigger.stStartTime = *start;
  // The null first handle asks for a new notification instead of a change to an existing one.
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  if (!h) return report_last_error("cannot register the notification");
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
  return 0;
}

int remove_notification(const std::string& text) {
  // Decimal as list prints it, or 0x hexadecimal.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // strtoull reports overflow only through errno and leaves it alone on success, so an old value
  // would look like a failure.
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  // The first character must be a digit because strtoull itself skips leading blanks and takes a
  // sign: "-1" would wrap to a huge value. The end check refuses trailing text such as "12a".
  if (text.empty() || *end != '\0' || errno != 0 ||
      !(std::isdigit(static_cast<unsigned char>(text[0]))))
    return usage("not a notification handle: " + text);
  const auto h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
  // A well-formed number may still not map to a notification key; it gets the same usage error,
  // before any removal is tried.
  if (platform::handles::notification_key(h) == 0)
    return usage("not a notification handle: " + text);
  if (!CeClearUserNotification(h)) return report_last_error("cannot remove notification " + text);
  return 0;
}

}  // namespace device
