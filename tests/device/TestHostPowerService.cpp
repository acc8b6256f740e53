// End to end: the service with host power on hears logind in its one loop. A PrepareForSleep(false)
// is recorded as the host's resume (not ours: no alarm of ours woke it), and a lost bus leaves
// the service on the clocks, saying so.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/FakeLogind.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

using nlohmann::json;

json last_of(const char* kind) {
  const std::vector<std::string> records = log_fields(kind);
  return records.empty() ? json() : json::parse(records.back());
}

// Whether the folder's running service has libsystemd mapped.
bool service_maps_libsystemd(const TempDevice& device) {
  std::ifstream maps("/proc/" + std::to_string(service_pid(device.path())) + "/maps");
  const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(text.empty()) << "no maps of the service";
  return text.find("libsystemd") != std::string::npos;
}

// The library is loaded by the first bus call: no process pays for it while host power is off.
TEST(HostPowerService, OnlyHostPowerLoadsLibsystemd) {
  TempDevice device;
  ASSERT_EQ(run_tool({"start"}).status, 0);
  ASSERT_TRUE(wait_for_log("service", 1));
  EXPECT_FALSE(service_maps_libsystemd(device));
}

TEST(HostPowerService, LogindsResumeIsRecordedAndALostBusLeavesTheClocks) {
  FakeLogind logind;  // outlives the device, whose service is stopped first
  MORROWSET_SKIP_WITHOUT(logind);
  TempDevice device;
  ASSERT_EQ(run_tool({"host-power", "on"}).status, 0);
  ASSERT_EQ(run_tool({"start"}).status, 0);
  ASSERT_TRUE(wait_for_log("resume-watch", 1)) << "the service did not say how it sees resumes";
  EXPECT_EQ(last_of("resume-watch"), (json{{"via", "logind"}}));
  EXPECT_TRUE(service_maps_libsystemd(device)) << "logind is heard through libsystemd";

  logind.emit_prepare_for_sleep(true);
  logind.emit_prepare_for_sleep(false);
  ASSERT_TRUE(wait_for_log("resume", 1)) << "logind's resume was not recorded";
  const json resume = last_of("resume");
  EXPECT_EQ(resume["woken_by_us"], false);
  EXPECT_FALSE(resume.contains("alarm_ms")) << "nothing pending, so no alarm: " << resume;
  const auto stored = platform::notify::last_host_resume();
  ASSERT_TRUE(stored) << platform::describe_last_error();
  EXPECT_EQ(platform::core::unix_ms(stored->realtime), resume["wall_ms"].get<std::int64_t>());
  EXPECT_EQ(log_fields("resume").size(), 1u) << "going down is no resume";

  logind.stop();
  ASSERT_TRUE(wait_for_log("resume-watch", 2)) << "the lost bus went unnoticed";
  const json lost = last_of("resume-watch");
  EXPECT_EQ(lost["via"], "clocks") << lost;
  EXPECT_NE(lost["detail"].get<std::string>().find("lost"), std::string::npos) << lost;
  EXPECT_EQ(run_tool({"status"}).status, 0) << "the service goes on without logind";
}

}  // namespace
}  // namespace morrowset::test
