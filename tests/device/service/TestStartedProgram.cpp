// What a started program receives from the device, whoever started the service: a fixed, small
// environment with the device's folder, the root as its working folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/notify/DeviceState.h"
#include "platform/system/Paths.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

// Works from another folder for its lifetime.
class WorkingFolderGuard {
 public:
  explicit WorkingFolderGuard(const std::filesystem::path& folder)
      : m_previous(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~WorkingFolderGuard() { std::filesystem::current_path(m_previous); }
  WorkingFolderGuard(const WorkingFolderGuard&) = delete;
  WorkingFolderGuard& operator=(const WorkingFolderGuard&) = delete;

 private:
  std::filesystem::path m_previous;
};

class StartedProgram : public ::testing::Test {
 protected:
  StartedProgram() { platform::notify::install_device_clock(); }

  // A program that leaves its environment (NUL-separated, as /proc shows it) and its working
  // folder beside itself, each file whole once it exists, since the test reads it as soon as it
  // appears.
  std::u16string write_probe() {
    const auto script = m_device.path() / "probe";
    {
      std::ofstream out(script);
      out << "#!/bin/sh\n"
             "cat /proc/$$/environ > \"$0.env.tmp\" && mv \"$0.env.tmp\" \"$0.env\"\n"
             "pwd -P > \"$0.pwd.tmp\" && mv \"$0.pwd.tmp\" \"$0.pwd\"\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return platform::system::to_device(script.string());
  }

  std::map<std::string, std::string> probe_environment() const {
    std::map<std::string, std::string> out;
    const std::string text = read_file(m_device.path() / "probe.env");
    std::size_t from = 0;
    while (from < text.size()) {
      std::size_t end = text.find('\0', from);
      if (end == std::string::npos) end = text.size();
      const std::string entry = text.substr(from, end - from);
      const std::size_t equals = entry.find('=');
      if (equals != std::string::npos) out[entry.substr(0, equals)] = entry.substr(equals + 1);
      from = end + 1;
    }
    return out;
  }

  TempDevice m_device;
};

TEST_F(StartedProgram, GetsTheDevicesFixedEnvironmentAndWorksFromTheRoot) {
  const std::filesystem::path elsewhere = m_device.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  const std::u16string probe = write_probe();
  {
    // The client that auto-starts the service carries all of this; none of it may pass on.
    const EnvGuard secret("SECRET_TOKEN", "hunter2");
    const EnvGuard library("LD_LIBRARY_PATH", "/nonexistent-library-folder");
    const EnvGuard stale("PWD", "/stale/working/folder");
    const EnvGuard override_("MORROWSET_TEST_OVERRIDE", "1");
    const WorkingFolderGuard working(elsewhere);
    register_notification(probe, nullptr, device_time_in(1));
  }
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(m_device.path() / "probe.pwd"); }));
  ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(m_device.path() / "probe.env"); }));

  EXPECT_EQ(read_file(m_device.path() / "probe.pwd"), "/\n");
  const auto env = probe_environment();
  for (const char* absent : {"SECRET_TOKEN", "LD_LIBRARY_PATH", "MORROWSET_TEST_OVERRIDE"}) {
    EXPECT_EQ(env.count(absent), 0u) << absent << " reached the program";
  }
  for (const auto& [name, value] : env) {
    EXPECT_NE(name.rfind("LD_", 0), 0u) << name;
  }
  if (const auto pwd = env.find("PWD"); pwd != env.end()) {
    EXPECT_EQ(pwd->second, "/");
  }
  ASSERT_EQ(env.count("MORROWSET_DEVICE"), 1u);
  EXPECT_EQ(env.at("MORROWSET_DEVICE"), m_device.path().string());
  for (const char* name : {"HOME", "PATH"}) {
    const char* ours = std::getenv(name);
    if (ours == nullptr) continue;
    ASSERT_EQ(env.count(name), 1u) << name;
    EXPECT_EQ(env.at(name), ours);
  }
}

}  // namespace
}  // namespace morrowset::test
