// Starting the service where no one runs: the user unit inside a systemd user session that has
// it, and the service in the background everywhere else, as before.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/notify/Database.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/FakeUserManager.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

// Mended: a registration or a start that found no service started a copy of its own, outside
// the unit, even in a user session that has the unit.
TEST(UnitStart, InsideAUserSessionWithTheUnitItStartsTheUnitElsewhereAsBefore) {
  TempDevice device;
  const std::vector<std::string> add = {"add", "--application", "\\bin\\true", "--at",
                                        "2030-01-01 00:00"};
  struct Row {
    const char* label;
    std::vector<std::string> verb;
    bool session;    // the manager's runtime folder is there
    bool installed;  // the manager knows the unit
    bool default_folder;
    bool unit_started;
  };
  const Row rows[] = {
      {"start in a session with the unit", {"start"}, true, true, true, true},
      {"a registration there", add, true, true, true, true},
      {"no such unit", {"start"}, true, false, true, false},
      {"no user session", {"start"}, false, true, true, false},
      {"another folder than the unit's", {"start"}, true, true, false, false},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path state = device.path() / ("state" + std::to_string(++n));
    const fs::path unit_folder = state / "morrowset";
    EnvGuard state_home("XDG_STATE_HOME", state.c_str());
    EnvGuard unset("MORROWSET_DEVICE", nullptr);
    FakeUserManager manager;
    if (!manager.unavailable().empty()) GTEST_SKIP() << manager.unavailable();
    if (row.installed)
      manager.add_unit("morrowset-device.service", {(bin_dir() / "morrowset-device").string(),
                                                    "serve"});
    const fs::path folder = row.default_folder ? unit_folder : device.path() / "other";
    EnvGuard device_folder("MORROWSET_DEVICE", row.default_folder ? nullptr : folder.c_str());
    const fs::path no_manager = device.path() / "runtime-without-manager";
    fs::create_directories(no_manager);
    std::optional<EnvGuard> runtime;
    if (!row.session) runtime.emplace("XDG_RUNTIME_DIR", no_manager.c_str());
    platform::notify::reset_shared();

    const ProgramResult started = run_tool(row.verb);
    EXPECT_EQ(started.status, 0) << started.err;
    EXPECT_EQ(run_tool({"status"}).out.rfind("running (pid ", 0), 0u);
    const auto starts = manager.calls("StartUnit");
    if (row.unit_started) {
      ASSERT_EQ(starts.size(), 1u);
      EXPECT_EQ(starts[0], (std::vector<std::string>{"morrowset-device.service", "replace"}));
      // The tool started nothing of its own, so it gave nothing its error file.
      EXPECT_FALSE(fs::exists(folder / "service.err"));
    } else {
      EXPECT_TRUE(starts.empty());
      EXPECT_TRUE(fs::exists(folder / "service.err")) << "started in the background";
    }
    if (!row.session || !row.default_folder) {
      EXPECT_TRUE(manager.calls("LoadUnit").empty()) << "the bus is not even asked";
    }
    EXPECT_EQ(run_tool({"stop"}).status, 0);
    platform::notify::reset_shared();
  }
}

}  // namespace
}  // namespace morrowset::test
