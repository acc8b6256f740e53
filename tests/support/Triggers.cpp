// Building notification triggers and registering them.
#include "tests/support/Triggers.h"

#include <gtest/gtest.h>

#include "platform/core/Error.h"

namespace morrowset::test {

CE_NOTIFICATION_TRIGGER time_trigger(const std::u16string& application,
                                     const std::u16string* arguments, const SYSTEMTIME& start,
                                     DWORD type) {
  CE_NOTIFICATION_TRIGGER trigger{};
  trigger.dwSize = sizeof trigger;
  trigger.dwType = type;
  // The call only reads the strings; the record's fields are not const only by its old shape.
  trigger.lpszApplication = const_cast<WCHAR*>(application.c_str());
  trigger.lpszArguments = arguments != nullptr ? const_cast<WCHAR*>(arguments->c_str()) : nullptr;
  trigger.stStartTime = start;
  return trigger;
}

HANDLE register_notification(const std::u16string& application, const std::u16string* arguments,
                             const SYSTEMTIME& start, DWORD type) {
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, arguments, start, type);
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  if (h == nullptr) ADD_FAILURE() << "registration refused: " << platform::describe_last_error();
  return h;
}

}  // namespace morrowset::test
