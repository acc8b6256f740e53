// The device state over the shared database: power state, its log, and the device clock.
#include <sys/stat.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/host/TimeZones.h"
#include "platform/notify/DeviceState.h"
#include "tests/platform/notify/NotifyFixture.h"
#include "winbase.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

using platform::notify::PowerState;
using DeviceState = NotifyTest;

TEST_F(DeviceState, PowerStartsOnAndEveryChangeIsLogged) {
  EXPECT_EQ(platform::notify::power_state(), PowerState::on);
  ASSERT_TRUE(platform::notify::set_power_state(PowerState::suspended, "key"));
  ASSERT_TRUE(platform::notify::set_power_state(PowerState::unattended, "fire"));
  EXPECT_EQ(platform::notify::power_state(), PowerState::unattended);
  // Kept in the file, not in the process.
  platform::notify::reset_shared();
  EXPECT_EQ(platform::notify::power_state(), PowerState::unattended);

  std::vector<nlohmann::json> power;
  for (const auto& r : platform::notify::shared()->log_after(0).value_or(
           std::vector<platform::notify::LogRecord>{})) {
    if (r.kind == "power") power.push_back(nlohmann::json::parse(r.fields));
  }
  ASSERT_EQ(power.size(), 2u);
  EXPECT_EQ(power[0], (nlohmann::json{{"from", "on"}, {"to", "suspended"}, {"cause", "key"}}));
  EXPECT_EQ(power[1],
            (nlohmann::json{{"from", "suspended"}, {"to", "unattended"}, {"cause", "fire"}}));
}

TEST_F(DeviceState, PowerStateNamesRoundTrip) {
  for (PowerState s : {PowerState::on, PowerState::unattended, PowerState::suspended}) {
    EXPECT_EQ(platform::notify::power_state_from_string(platform::notify::to_string(s)), s);
  }
  EXPECT_FALSE(platform::notify::power_state_from_string("off"));
  EXPECT_FALSE(platform::notify::power_state_from_string(""));
}

// Leaves the process without an offset provider, as it found it.
struct ProviderGuard {
  ~ProviderGuard() { platform::clock::set_offset_provider(nullptr); }
};

TEST_F(DeviceState, TheDeviceClockReadsTheStoredOffset) {
  ProviderGuard guard;
  platform::notify::install_device_clock();
  EXPECT_EQ(platform::clock::offset(), 0);
  constexpr std::int64_t kTwoHours = 2 * 3600 * platform::clock::kTicksPerSecond;
  ASSERT_TRUE(platform::notify::shared()->set_clock_offset(kTwoHours));
  EXPECT_EQ(platform::clock::offset(), kTwoHours);
  const ClockGuard clock(wall_time(2030, 1, 1, 10, 0));
  platform::clock::invalidate_offset();
  SYSTEMTIME now{};
  GetLocalTime(&now);
  EXPECT_EQ(now.wHour, 12);

  // Another process's change is seen once the cached value is dropped.
  {
    auto other = platform::notify::Database::open(m_device.path());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->set_clock_offset(-kTwoHours));
  }
  platform::clock::invalidate_offset();
  EXPECT_EQ(platform::clock::offset(), -kTwoHours);
}

// A program of the device reads "now" in the device's zone, not in the TZ it was started with.
TEST_F(DeviceState, TheDevicesZoneBecomesTheProcesssZone) {
  const ClockGuard clock;  // stands still, so both readings below see one instant
  const TimeZoneGuard started_with("America/New_York");
  EXPECT_EQ(platform::notify::device_zone(), platform::host::host_zone()) << "the host's at first";

  ASSERT_TRUE(platform::notify::shared()->set_time_zone("Asia/Tokyo"));
  EXPECT_EQ(platform::notify::shared()->time_zone(), "Asia/Tokyo");
  EXPECT_EQ(platform::notify::install_device_zone(), "Asia/Tokyo");
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const std::int64_t instant = clock.now_ticks();
  {
    const TimeZoneGuard tokyo("Asia/Tokyo");
    const SYSTEMTIME expected = platform::clock::to_local(instant);
    EXPECT_EQ(now.wHour, expected.wHour);
    EXPECT_EQ(now.wDay, expected.wDay);
  }

  // Following the host again.
  ASSERT_TRUE(platform::notify::shared()->set_time_zone(""));
  EXPECT_EQ(platform::notify::install_device_zone(), platform::host::host_zone());
}

TEST_F(DeviceState, AnUnusableDatabaseGivesOffsetZeroAndKeepsTheLastError) {
  ProviderGuard guard;
  platform::notify::install_device_clock();
  ASSERT_EQ(::chmod(m_device.path().c_str(), 0777), 0);
  platform::notify::reset_shared();
  platform::clock::invalidate_offset();
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(platform::clock::offset(), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(platform::notify::power_state());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(platform::notify::log_event("x", "{}"));
  ::chmod(m_device.path().c_str(), 0700);
}

}  // namespace
}  // namespace morrowset::test
