// What the notification calls' tests share: a fresh device folder whose service start is a
// no-op, trigger records, and reading a notification back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "notify.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"
#include "tests/support/Triggers.h"

namespace morrowset::test {

// The service is not under test here: "starting" it runs `true`, so every notification of it
// succeeds.
class CallsTest : public ::testing::Test {
 protected:
  EnvGuard m_tool{"MORROWSET_DEVICE_TOOL", "true"};
  TempDevice m_device;
};

// A CNT_TIME record at a start time of no meaning to these tests: no service runs here. The
// strings must outlive it; a null arguments pointer means no arguments.
inline CE_NOTIFICATION_TRIGGER time_trigger(const std::u16string& application,
                                            const std::u16string* arguments) {
  return time_trigger(application, arguments, wall_time(2030, 6, 3, 7, 30));
}

// A notification read back through CeGetUserNotification, copied out of the buffer.
struct ReadBack {
  CE_NOTIFICATION_INFO_HEADER header{};
  CE_NOTIFICATION_TRIGGER trigger{};
  std::u16string application;
  std::optional<std::u16string> arguments;
};

inline std::optional<ReadBack> read_back(HANDLE h) {
  alignas(8) static BYTE buffer[8192];
  DWORD needed = 0;
  if (!CeGetUserNotification(h, sizeof buffer, &needed, buffer)) return std::nullopt;
  ReadBack r;
  r.header = *reinterpret_cast<CE_NOTIFICATION_INFO_HEADER*>(buffer);
  r.trigger = *r.header.pcent;
  r.application = r.trigger.lpszApplication;
  if (r.trigger.lpszArguments != nullptr) r.arguments = r.trigger.lpszArguments;
  return r;
}

inline std::vector<HANDLE> all_handles() {
  DWORD needed = 0;
  if (!CeGetUserNotificationHandles(nullptr, 0, &needed)) return {};
  std::vector<HANDLE> handles(needed);
  DWORD again = 0;
  if (!CeGetUserNotificationHandles(handles.data(), needed, &again)) return {};
  handles.resize(std::min(needed, again));
  return handles;
}

}  // namespace morrowset::test
