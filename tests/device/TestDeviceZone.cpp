// One device, one time zone: the service, the tool and every started program use the device's
// setting, whatever TZ each of them was started with, and follow a change of it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "device/WallTime.h"
#include "platform/notify/DeviceState.h"
#include "platform/system/Paths.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/Files.h"
#include "tests/support/TempDevice.h"
#include "tests/support/TimeGuards.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

class DeviceZone : public ::testing::Test {
 protected:
  DeviceZone() {
    platform::notify::install_device_clock();
    const fs::path script = m_device.path() / "probe";
    {
      std::ofstream out(script);
      // Leaves the TZ it was given in a file named after its argument.
      out << "#!/bin/sh\nprintf '%s' \"${TZ-unset}\" > \"$0.$1.tmp\" && mv \"$0.$1.tmp\" "
             "\"$0.$1\"\n";
    }
    fs::permissions(script, fs::perms::owner_all);
    m_probe = platform::system::to_host(platform::system::to_device(script.string()));
  }

  // The device-local wall time `seconds` from now in `zone`, as `add --at` takes it.
  static std::string at_in(const char* zone, int seconds) {
    const TimeZoneGuard in(zone);
    return device::format_wall_time(device_time_in(seconds));
  }

  // Every process of this test is started with a zone that is not the device's.
  TimeZoneGuard m_started_with{"America/New_York"};
  TempDevice m_device;
  std::string m_probe;
};

TEST_F(DeviceZone, TheToolShowsSetsAndRefusesZones) {
  EXPECT_NE(run_tool({"clock", "zone"}).out.find("(the host's)"), std::string::npos);
  ASSERT_EQ(run_tool({"clock", "zone", "Asia/Tokyo"}).status, 0);
  EXPECT_EQ(run_tool({"clock", "zone"}).out, "Asia/Tokyo\n");
  struct Row {
    const char* label;
    std::vector<std::string> arguments;
  };
  const Row rows[] = {
      {"unknown zone", {"clock", "zone", "Europe/Atlantis"}},
      {"out of the zone folder", {"clock", "zone", "../../../etc/passwd"}},
      {"a path", {"clock", "zone", "/etc/localtime"}},
      {"a name and --host", {"clock", "zone", "UTC", "--host"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const ProgramResult result = run_tool(row.arguments);
    EXPECT_NE(result.status, 0);
    ASSERT_FALSE(result.err.empty());
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
  EXPECT_EQ(run_tool({"clock", "zone"}).out, "Asia/Tokyo\n");
  ASSERT_EQ(run_tool({"clock", "zone", "--host"}).status, 0);
  EXPECT_NE(run_tool({"clock", "zone"}).out.find("(the host's)"), std::string::npos);
}

TEST_F(DeviceZone, StartTimesAreTheDevicesLocalTimeAndProgramsGetItsZone) {
  // The service starts from here, with this process's TZ in its environment.
  ASSERT_EQ(run_tool({"clock", "zone", "Asia/Tokyo"}).status, 0);
  ASSERT_EQ(run_tool({"start"}).status, 0);

  // The tool reads --at, and prints the time, in the device's zone.
  // at_in rounds up to a whole second: a second back is at or before the tool's reading.
  const std::string before = at_in("Asia/Tokyo", -1);
  const std::string shown = run_tool({"clock"}).out;
  const std::string after = at_in("Asia/Tokyo", 0);
  EXPECT_TRUE(shown.substr(0, 16) == before.substr(0, 16) ||
              shown.substr(0, 16) == after.substr(0, 16))
      << shown << " is not Tokyo's " << before;
  ASSERT_EQ(run_tool({"add", "--application", m_probe, "--arguments", "tokyo", "--at",
                      at_in("Asia/Tokyo", 2)})
                .status,
            0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(m_device.path() / "probe.tokyo"); },
                         std::chrono::seconds(20)))
      << "not fired within 20 s of its Tokyo start time";
  EXPECT_EQ(read_file(m_device.path() / "probe.tokyo"), "Asia/Tokyo");

  // A new setting reaches the running service.
  ASSERT_EQ(run_tool({"clock", "zone", "Europe/Berlin"}).status, 0);
  ASSERT_EQ(run_tool({"add", "--application", m_probe, "--arguments", "berlin", "--at",
                      at_in("Europe/Berlin", 2)})
                .status,
            0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(m_device.path() / "probe.berlin"); },
                         std::chrono::seconds(20)))
      << "not fired within 20 s of its Berlin start time";
  EXPECT_EQ(read_file(m_device.path() / "probe.berlin"), "Europe/Berlin");
}

TEST_F(DeviceZone, FollowingTheHostTheServiceFollowsAChangeOfItsZone) {
  const fs::path host = m_device.path() / "host";
  fs::create_directory(host);
  const fs::path localtime = host / "localtime";
  fs::create_symlink("/usr/share/zoneinfo/Asia/Tokyo", localtime);
  const ForegroundService service({"--host-zone-file", localtime.string()});
  ASSERT_TRUE(service.ready());

  ASSERT_EQ(run_tool({"add", "--application", m_probe, "--arguments", "before", "--at",
                      at_in("Asia/Tokyo", 2)})
                .status,
            0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(m_device.path() / "probe.before"); },
                         std::chrono::seconds(20)));
  EXPECT_EQ(read_file(m_device.path() / "probe.before"), "Asia/Tokyo");

  // As a change of the host's zone does it: a new link renamed over the old.
  fs::create_symlink("/usr/share/zoneinfo/America/Los_Angeles", host / "next");
  fs::rename(host / "next", localtime);
  ASSERT_TRUE(wait_for_log("timezone", 1, std::chrono::seconds(20)));
  EXPECT_NE(log_fields("timezone").back().find("\"America/Los_Angeles\""), std::string::npos)
      << log_fields("timezone").back();
  ASSERT_EQ(run_tool({"add", "--application", m_probe, "--arguments", "after", "--at",
                      at_in("America/Los_Angeles", 2)})
                .status,
            0);
  ASSERT_TRUE(wait_until([&] { return fs::exists(m_device.path() / "probe.after"); },
                         std::chrono::seconds(20)));
  EXPECT_EQ(read_file(m_device.path() / "probe.after"), "America/Los_Angeles");
}

}  // namespace
}  // namespace morrowset::test
