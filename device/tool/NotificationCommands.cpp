// add and remove: the notification database through the device's own calls.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "device/Report.h"
#include "device/WallTime.h"
#include "device/tool/Commands.h"
#include "device/tool/ExactText.h"
#include "notify.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "winbase.h"
#include "winerror.h"

namespace device::tool {

// Checks each argument before the one call that registers anything, so a usage error leaves the
// database as it was. On success the handle is the only output, in the decimal form that
// remove_notification reads back.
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
  // Starts as an empty string, not as null, so that null below can only mean that the given
  // arguments failed to convert.
  std::optional<std::u16string> args = std::u16string();
  if (arguments) args = exact_device_text(*arguments, "--arguments", why);
  if (!args) return usage(why);
  CE_NOTIFICATION_TRIGGER trigger{};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = static_cast<DWORD>(type);
  trigger.dwEvent = 0;
  // The trigger only points into app and args, so both must stay alive and unchanged until the
  // call returns.
  trigger.lpszApplication = app->data();
  // Arguments left out are passed as null, while an empty --arguments is passed as a pointer to an
  // empty string.
  trigger.lpszArguments = arguments ? args->data() : nullptr;
  trigger.stStartTime = *start;
  // The null first handle asks for a new notification instead of changing an existing one.
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  if (!h) return report_last_error("cannot register the notification");
  std::printf("%llu\n", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(h)));
  return 0;
}

int remove_notification(const std::string& text) {
  // Decimal as list prints it, or 0x hexadecimal.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  // strtoull sets errno on overflow but never clears it, so an older error would otherwise reject
  // a good number.
  errno = 0;
  char* end = nullptr;
  // The base is explicit, so "010" is ten and not octal eight.
  const unsigned long long value = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
  // The digit test is needed because strtoull also takes leading spaces and signs: "-1" would wrap
  // to the largest value. A bare "0x" is read as decimal, stops at the x and is refused.
  if (text.empty() || *end != '\0' || errno != 0 ||
      !(std::isdigit(static_cast<unsigned char>(text[0]))))
    return usage("not a notification handle: " + text);
  const auto h = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
  if (platform::core::notification_key(h) == 0)
    return usage("not a notification handle: " + text);
  if (!CeClearUserNotification(h)) return report_last_error("cannot remove notification " + text);
  return 0;
}

}  // namespace device::tool
