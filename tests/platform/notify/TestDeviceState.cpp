// The device state over the shared database: power state, its log, and the device clock.
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "platform/core/Clock.h"
#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/host/TimeZones.h"
#include "platform/notify/DeviceState.h"
#include "tests/platform/notify/NotifyFixture.h"
#include "tests/platform/system/LoggedEvents.h"
#include "winbase.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

using platform::notify::PowerState;
using DeviceState = NotifyTest;

// Checks the state the device keeps in its database: power, host power, the last resume, the wake
// note, the clock offset and the time zone. Tests write through shared() or the free functions and
// then often call reset_shared(), so that the next read has to come from the file and not from
// memory. Logged() returns the JSON fields of the records of one kind, which ties a change to its
// log entry; here the second record's "from" must be the state that the first one set. The clock
// tests also depend on a cached offset, which invalidate_offset() drops.
TEST_F(DeviceState, PowerStartsOnAndEveryChangeIsLogged) {
  EXPECT_EQ(platform::notify::power_state(), PowerState::On);
  ASSERT_TRUE(platform::notify::set_power_state(PowerState::Suspended, "key"));
  ASSERT_TRUE(platform::notify::set_power_state(PowerState::Unattended, "fire"));
  EXPECT_EQ(platform::notify::power_state(), PowerState::Unattended);
  // Kept in the file, not in the process.
  platform::notify::reset_shared();
  EXPECT_EQ(platform::notify::power_state(), PowerState::Unattended);

  const std::vector<nlohmann::json> power = Logged("power");
  ASSERT_EQ(power.size(), 2u);
  EXPECT_EQ(power[0], (nlohmann::json{{"from", "on"}, {"to", "suspended"}, {"cause", "key"}}));
  EXPECT_EQ(power[1],
            (nlohmann::json{{"from", "suspended"}, {"to", "unattended"}, {"cause", "fire"}}));
}

// The reset comes after storing true because true differs from the starting value; a write that
// never reached the file would read back as false.
TEST_F(DeviceState, HostPowerStartsOffAndEveryChangeIsLoggedAndKept) {
  EXPECT_EQ(platform::notify::host_power(), false);
  ASSERT_TRUE(platform::notify::shared()->set_host_power(true));
  EXPECT_EQ(platform::notify::host_power(), true);
  platform::notify::reset_shared();
  EXPECT_EQ(platform::notify::host_power(), true);
  ASSERT_TRUE(platform::notify::shared()->set_host_power(false));
  EXPECT_EQ(platform::notify::host_power(), false);
  EXPECT_EQ(platform::notify::power_state(), PowerState::On) << "the emulated state is apart";
  // Two changes, two records: neither the reads nor reset_shared() may add one.
  EXPECT_EQ(Logged("host-power"), (std::vector<nlohmann::json>{{{"on", true}}, {{"on", false}}}));
}

TEST_F(DeviceState, TheLastHostResumeRoundTripsAndReplacesTheOneBefore) {
  // Plants an old error code, so that ERROR_SUCCESS afterwards proves the call cleared it. A
  // caller needs this to tell "no resume yet" from a failed read, as both give an empty result.
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(platform::notify::last_host_resume(), std::nullopt);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "none yet is not a failure";

  using platform::core::from_unix_ms;
  using platform::core::MonotonicTime;
  using platform::notify::HostResume;
  using us = std::chrono::microseconds;
  struct Row {
    const char* label;
    HostResume resume;
    // The log record expected for this resume. Without an alarm the "alarm_ms" key is left out
    // altogether, not written as null. In the last row 2^53 + 1 is 9007199254740993, which a
    // double would round to 9007199254740992.
    nlohmann::json fields;
  };
  // Numbers past 2^53 would lose digits through a double; these must come back exact.
  const Row rows[] = {
      {"woken by our alarm",
       HostResume{from_unix_ms(1798761602000), MonotonicTime{us{10800000123}},
                  from_unix_ms(1798761600000), true},
       {{"wall_ms", 1798761602000},
        {"monotonic_us", 10800000123},
        {"alarm_ms", 1798761600000},
        {"woken_by_us", true}}},
      {"no alarm armed",
       HostResume{from_unix_ms(1798800000000), MonotonicTime{us{20000000000}}, std::nullopt, false},
       {{"wall_ms", 1798800000000}, {"monotonic_us", 20000000000}, {"woken_by_us", false}}},
      {"an alarm far from the resume",
       HostResume{from_unix_ms(253402300799999), MonotonicTime{us{(std::int64_t{1} << 53) + 1}},
                  from_unix_ms(1), false},
       {{"wall_ms", 253402300799999},
        {"monotonic_us", (std::int64_t{1} << 53) + 1},
        {"alarm_ms", 1},
        {"woken_by_us", false}}},
  };
  // The rows share one database and nothing is cleared between them: the stored resume is replaced
  // each time, while the log keeps growing to one record per row.
  std::vector<nlohmann::json> expected_log;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    ASSERT_TRUE(platform::notify::record_host_resume(row.resume))
        << platform::describe_last_error();
    platform::notify::reset_shared();  // read back from the file, not from the process
    EXPECT_EQ(platform::notify::last_host_resume(), row.resume);
    expected_log.push_back(row.fields);
  }
  EXPECT_EQ(Logged("resume"), expected_log);
}

TEST_F(DeviceState, TheServicesWakeNoteIsKeptAsWritten) {
  platform::notify::Database* db = platform::notify::shared();
  EXPECT_EQ(db->wake_note(), std::string());
  for (const char* line :
       {"will not be woken: no wake-capable clock", "armed, through the helper"}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(db->set_wake_note(line));
    platform::notify::reset_shared();
    // Fetched again because the pointer obtained before reset_shared() must not be carried over
    // it.
    db = platform::notify::shared();
    EXPECT_EQ(db->wake_note(), line);
  }
}

TEST_F(DeviceState, PowerStateNamesRoundTrip) {
  for (PowerState s : {PowerState::On, PowerState::Unattended, PowerState::Suspended}) {
    EXPECT_EQ(platform::notify::power_state_from_string(platform::notify::to_string(s)), s);
  }
  // Text that names no state gives an empty result and does not fall back to a default such as On.
  EXPECT_FALSE(platform::notify::power_state_from_string("off"));
  EXPECT_FALSE(platform::notify::power_state_from_string(""));
}

// Leaves the process without an offset provider, as it found it.
struct ProviderGuard {
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so the provider
  // does not reach the tests that follow.
  ~ProviderGuard() { platform::core::set_offset_provider(nullptr); }
};

TEST_F(DeviceState, TheDeviceClockReadsTheStoredOffset) {
  ProviderGuard guard;
  platform::notify::install_device_clock();
  EXPECT_EQ(platform::core::offset(), platform::core::Ticks::zero());
  constexpr platform::core::Ticks kTwoHours = std::chrono::hours{2};
  // A change made through shared() shows in offset() at once, with no invalidate_offset() in
  // between; the change made through another connection further down does need one.
  ASSERT_TRUE(platform::notify::shared()->set_clock_offset(kTwoHours));
  EXPECT_EQ(platform::core::offset(), kTwoHours);
  const ClockGuard clock(wall_time(2030, 1, 1, 10, 0));
  platform::core::invalidate_offset();
  SYSTEMTIME now{};
  GetLocalTime(&now);
  // The clock is held at 10:00 and the stored offset is two hours, so local time reads 12.
  EXPECT_EQ(now.wHour, 12);

  // Another process's change is seen once the cached value is dropped.
  {
    // A second connection to the same folder plays the other process, since its write does not
    // pass through this process's shared() object.
    auto other = platform::notify::Database::open(m_device.path());
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(other->set_clock_offset(-kTwoHours));
  }
  platform::core::invalidate_offset();
  EXPECT_EQ(platform::core::offset(), -kTwoHours);
}

// A program of the device reads "now" in the device's zone, not in the TZ it was started with.
TEST_F(DeviceState, TheDevicesZoneBecomesTheProcesssZone) {
  const ClockGuard clock;  // stands still, so both readings below see one instant
  // Starts from a zone that is neither the stored one nor close to it, so a reading in Tokyo time
  // cannot come from the inherited TZ.
  const TimeZoneGuard started_with("America/New_York");
  EXPECT_EQ(platform::notify::device_zone(), platform::host::host_zone()) << "the host's at first";

  ASSERT_TRUE(platform::notify::shared()->set_time_zone("Asia/Tokyo"));
  EXPECT_EQ(platform::notify::shared()->time_zone(), "Asia/Tokyo");
  EXPECT_EQ(platform::notify::install_device_zone(), "Asia/Tokyo");
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");
  SYSTEMTIME now{};
  GetLocalTime(&now);
  const platform::core::DeviceTime instant = platform::core::on_device(clock.now(), {});
  {
    const TimeZoneGuard tokyo("Asia/Tokyo");
    const SYSTEMTIME expected = platform::core::to_local(instant);
    EXPECT_EQ(now.wHour, expected.wHour);
    // The day is compared too because the zones can straddle midnight: noon in New York in summer
    // is 01:00 the next day in Tokyo.
    EXPECT_EQ(now.wDay, expected.wDay);
  }

  // Following the host again.
  ASSERT_TRUE(platform::notify::shared()->set_time_zone(""));
  EXPECT_EQ(platform::notify::install_device_zone(), platform::host::host_zone());
}

TEST_F(DeviceState, AnUnusableDatabaseGivesOffsetZeroAndKeepsTheLastError) {
  ProviderGuard guard;
  platform::notify::install_device_clock();
  // Mode 0777 makes the folder one that directory() refuses. Dropping the shared database and the
  // cached offset afterwards forces the next reads to meet that refusal instead of answering from
  // memory.
  ASSERT_EQ(::chmod(m_device.path().c_str(), 0777), 0);
  platform::notify::reset_shared();
  platform::core::invalidate_offset();
  // Programs may read the time between a failing call and their GetLastError(), so the offset
  // falls back to zero and leaves this code alone. power_state() below does the opposite: it gives
  // no value and reports ERROR_ACCESS_DENIED.
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(platform::core::offset(), platform::core::Ticks::zero());
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_FALSE(platform::notify::power_state());
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(platform::notify::log_event("x", "{}"));
  ::chmod(m_device.path().c_str(), 0700);
}

}  // namespace
}  // namespace morrowset::test
