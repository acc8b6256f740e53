// What the notification database's tests share: a fresh device folder, and records to store.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "notify.h"
#include "platform/core/Clocks.h"
#include "platform/notify/Database.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"

namespace morrowset::test {

// A TMPDIR in memory-backed storage where there is some, else the current one: for a device
// folder that takes thousands of durable commits (the event log's bound) and must stay quick.
inline const char* memory_backed_tmpdir() {
  std::error_code ec;
  const bool shm = std::filesystem::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0;
  return shm ? "/dev/shm" : std::getenv("TMPDIR");
}

// The database alone: no service runs and none is started.
class NotifyTest : public ::testing::Test {
 protected:
  TempDevice m_device;
};

// A host instant as the database's columns count it: ticks since 1601.
inline platform::core::HostTime host_ticks(std::int64_t ticks) {
  return platform::core::HostTime{platform::core::Ticks{ticks}};
}

// A record of `type` that starts `application` at `start`; no arguments unless given.
inline platform::notify::Notification notification(
    DWORD type, SYSTEMTIME start, const char16_t* application = u"\\a.exe",
    std::optional<std::u16string> arguments = std::nullopt) {
  platform::notify::Notification n;
  n.type = type;
  n.application = application;
  n.has_arguments = arguments.has_value();
  n.arguments = arguments.value_or(std::u16string());
  n.start = start;
  return n;
}

}  // namespace morrowset::test
