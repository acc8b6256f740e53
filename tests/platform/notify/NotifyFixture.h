// What the notification tests share: a fresh device folder whose service start is a no-op,
// trigger records, and reading a notification back.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "notify.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"

namespace morrowset::test {

// Sets (or, with null, unsets) an environment variable for its lifetime.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_previous = old;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvGuard() {
    if (m_previous) {
      ::setenv(m_name.c_str(), m_previous->c_str(), 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string m_name;
  std::optional<std::string> m_previous;
};

// A TMPDIR in memory-backed storage where there is some, else the current one: for a device
// folder that takes thousands of durable commits (the event log's bound) and must stay quick.
inline const char* memory_backed_tmpdir() {
  std::error_code ec;
  const bool shm = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
  return shm ? "/dev/shm" : std::getenv("TMPDIR");
}

// The service is not under test here: "starting" it runs `true`, so every wake-up succeeds.
class NotifyTest : public ::testing::Test {
 protected:
  EnvGuard m_tool{"MORROWSET_DEVICE_TOOL", "true"};
  TempDevice m_device;
};

// A CNT_TIME record; the strings must outlive it. A null arguments pointer means no arguments.
inline CE_NOTIFICATION_TRIGGER time_trigger(const std::u16string& application,
                                            const std::u16string* arguments,
                                            SYSTEMTIME start = wall_time(2030, 6, 3, 7, 30)) {
  CE_NOTIFICATION_TRIGGER t{};
  t.dwSize = sizeof t;
  t.dwType = CNT_TIME;
  t.lpszApplication = const_cast<WCHAR*>(application.c_str());
  t.lpszArguments = arguments != nullptr ? const_cast<WCHAR*>(arguments->c_str()) : nullptr;
  t.stStartTime = start;
  return t;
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
