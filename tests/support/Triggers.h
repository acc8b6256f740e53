// Building notification triggers and registering them through the device's own call.
#pragma once
#include <string>

#include "notify.h"
#include "wintypes.h"

namespace morrowset::test {

// A trigger of `type` (CNT_TIME unless told) that starts `application` with `arguments` at
// `start`. It points into the strings, which must outlive it; null arguments means none.
CE_NOTIFICATION_TRIGGER time_trigger(const std::u16string& application,
                                     const std::u16string* arguments, const SYSTEMTIME& start,
                                     DWORD type = CNT_TIME);

// Registers such a trigger as a new notification through CeSetUserNotificationEx; its handle,
// or null, with the test failed and the last error shown, when the registration is refused.
HANDLE register_notification(const std::u16string& application, const std::u16string* arguments,
                             const SYSTEMTIME& start, DWORD type = CNT_TIME);

}  // namespace morrowset::test
