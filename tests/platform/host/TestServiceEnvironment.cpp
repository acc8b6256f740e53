// The service's environment: the user's session variables and nothing a client happened to have.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/host/ServiceEnvironment.h"

namespace {

TEST(ServiceEnvironment, KeepsTheSessionAndDropsEverythingElse) {
  struct Row {
    const char* entry;
    bool kept;
  };
  const Row rows[] = {
      {"HOME=/home/u", true},
      {"USER=u", true},
      {"LOGNAME=u", true},
      {"PATH=/usr/bin:/bin", true},
      {"SHELL=/bin/sh", true},
      {"LANG=de_DE.UTF-8", true},
      {"LC_TIME=en_GB.UTF-8", true},
      {"XDG_RUNTIME_DIR=/run/user/1000", true},
      {"DISPLAY=:0", true},
      {"WAYLAND_DISPLAY=wayland-0", true},
      {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", true},
      {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket", true},
      {"MORROWSET_DEVICE=/home/u/.local/state/morrowset", true},
      // A one-off secret, a preload, a stale working folder, a test's override.
      {"SECRET_TOKEN=hunter2", false},
      {"LD_PRELOAD=/tmp/evil.so", false},
      {"LD_LIBRARY_PATH=/tmp", false},
      {"PWD=/somewhere/else", false},
      {"MORROWSET_DEVICE_TOOL=/tmp/fake-tool", false},
      // The device's zone is the service's to give.
      {"TZ=Asia/Tokyo", false},
      // Names that only begin like a kept one.
      {"HOMER=x", false},
      {"LC_=x", false},
      {"PATHS=x", false},
      {"=value", false},
      {"NOEQUALS", false},
  };
  std::vector<std::string> storage;
  for (const Row& row : rows) storage.emplace_back(row.entry);
  std::vector<char*> from;
  for (std::string& s : storage) from.push_back(s.data());
  from.push_back(nullptr);
  const std::vector<std::string> kept = platform::host::service_environment(from.data());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.entry);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), row.entry), row.kept ? 1 : 0);
  }
}

}  // namespace
