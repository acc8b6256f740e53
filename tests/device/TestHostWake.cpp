// The service's host power, over a real alarm timer of this kernel (held directly: the tests run
// as root) and a clock seam for the resumes: the alarm kept ahead of the next notification,
// its early expiry followed by one at the instant, a resume by it recorded as ours, and a
// refusal said once.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "device/HostWake.h"
#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

namespace clk = platform::core;
using device::HostClocks;
using device::HostWake;
using nlohmann::json;
using platform::host::WakeAlarm;

std::int64_t now_ms() { return clk::unix_ms(clk::HostClock::now()); }
std::int64_t ms_to_ticks(std::int64_t ms) {
  return clk::from_unix_ms(ms).time_since_epoch().count();
}

std::unique_ptr<WakeAlarm> real_alarm() { return WakeAlarm::open(bin_dir() / "morrowset-wake"); }

// No logind: these tests are of the alarm and the clocks.
std::unique_ptr<platform::system::SleepWatch> no_logind() {
  platform::fail(ERROR_FILE_NOT_FOUND, "no system bus in this test");
  return nullptr;
}

class HostWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_db = platform::notify::Database::open(m_device.path());
    ASSERT_NE(m_db, nullptr) << platform::describe_last_error();
  }

  // The "wake-alarm" records so far.
  std::vector<json> alarm_log() const {
    std::vector<json> found;
    for (const auto& r : m_db->log_after(0).value_or(std::vector<platform::notify::LogRecord>{}))
      if (r.kind == "wake-alarm") found.push_back(json::parse(r.fields));
    return found;
  }

  EnvGuard m_tool{"MORROWSET_DEVICE_TOOL", "true"};
  TempDevice m_device;
  std::unique_ptr<platform::notify::Database> m_db;
  HostClocks m_clocks{1'000'000, 1'000'000, 0};
};

TEST_F(HostWakeTest, TheAlarmIsKeptAheadOfTheNextNotificationAndGoesWithTheSetting) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  HostWake wake(*m_db, {real_alarm, no_logind});
  wake.follow_setting(true);
  ASSERT_GE(wake.alarm_fd(), 0) << platform::describe_last_error();
  EXPECT_EQ(m_db->wake_note(),
            "the machine is woken for each run: the service holds the wake alarm");
  struct Row {
    const char* label;
    std::optional<std::int64_t> due_in_ms;
    std::optional<std::int64_t> armed_from_due_ms;
  };
  const Row rows[] = {
      {"an hour ahead: the margin before it", 3'600'000, -device::kWakeAheadMs},
      {"within the margin: at the instant itself", 5'000, 0},
      {"already due: none, the service's timer fires it", -1'000, std::nullopt},
      {"nothing pending: none", std::nullopt, std::nullopt},
      // Further than any alarm reaches (year 10000): nothing armed, and nothing to complain of.
      {"beyond the last instant an alarm takes", 253402300800000 - now_ms() + 20'000, std::nullopt},
      {"pending again", 7'200'000, -device::kWakeAheadMs},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::optional<std::int64_t> due;
    if (row.due_in_ms) due = now_ms() + *row.due_in_ms;
    wake.plan(due ? std::optional(ms_to_ticks(*due)) : std::nullopt);
    if (row.armed_from_due_ms) {
      EXPECT_EQ(wake.armed_at(), *due + *row.armed_from_due_ms);
    } else {
      EXPECT_EQ(wake.armed_at(), std::nullopt);
    }
  }
  wake.follow_setting(false);
  EXPECT_EQ(wake.alarm_fd(), -1) << "off holds no alarm";
  EXPECT_EQ(m_db->wake_note(), "");
  std::vector<std::string> events;
  for (const json& r : alarm_log()) events.push_back(r["event"]);
  // Already due after one at the instant: cancelled once; none pending and beyond the last
  // instant: nothing more to do; turned off with one armed: cancelled.
  EXPECT_EQ(events,
            (std::vector<std::string>{"armed", "armed", "cancelled", "armed", "cancelled"}));
  EXPECT_EQ(alarm_log().front()["via"], "direct");
}

TEST_F(HostWakeTest, TheEarlyAlarmGoesOffThenOneAtTheInstantAndAResumeByItIsOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  HostWake wake(*m_db, {real_alarm, no_logind, [&] { return m_clocks; }});
  wake.follow_setting(true);
  const std::int64_t due = now_ms() + device::kWakeAheadMs + 100;
  wake.plan(ms_to_ticks(due));
  const std::optional<std::int64_t> early = wake.armed_at();
  ASSERT_EQ(early, due - device::kWakeAheadMs);
  pollfd input{wake.alarm_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&input, 1, 5000), 1) << "the early alarm did not go off";
  wake.on_alarm();
  EXPECT_EQ(wake.armed_at(), due) << "a host put back to sleep is woken again at the instant";
  const std::vector<json> log = alarm_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], (json{{"event", "expired"}, {"at_ms", *early}}));

  // Slept three hours, woke 2 s after the alarm.
  m_clocks.boottime_us += 3LL * 3600 * 1'000'000;
  m_clocks.realtime_ms = *early + 2000;
  EXPECT_TRUE(wake.check_resume());
  const platform::notify::Database::LastResume last = m_db->last_host_resume();
  ASSERT_TRUE(last.read && last.resume) << platform::describe_last_error();
  EXPECT_TRUE(last.resume->woken_by_us);
  EXPECT_EQ(last.resume->alarm_ms, early);
  EXPECT_EQ(last.resume->wall_ms, *early + 2000);
  EXPECT_FALSE(wake.check_resume()) << "one sleep, one resume";

  // The next sleep ends by hand well before the instant, the alarm at it not yet expired: not
  // ours, and judged at once.
  m_clocks.boottime_us += 1'000'000;
  m_clocks.realtime_ms = due - 5000;
  const std::int64_t looked = now_ms();
  EXPECT_TRUE(wake.check_resume());
  EXPECT_LT(now_ms() - looked, 1000) << "a resume far from the alarm waits for nothing";
  EXPECT_FALSE(m_db->last_host_resume().resume->woken_by_us);
  EXPECT_EQ(m_db->last_host_resume().resume->alarm_ms, due);
}

// The RTC counts whole seconds and the timer's expiry is read only after the thaw, so a resume
// by our alarm is often seen before its expiry: it is judged once the expiry arrives, and a
// resume near the alarm whose expiry never comes is judged when the grace is over.
TEST_F(HostWakeTest, AResumeSeenBeforeTheAlarmsExpiryWasReadIsStillOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  struct Row {
    const char* label;
    std::int64_t resume_from_alarm_ms;
    int looked_after_ms;  // how long after the alarm's instant the resume is looked at
  };
  const Row rows[] = {
      {"woken 45 ms after the instant, expiry not yet read", 45, -800},
      {"woken 600 ms before the instant (whole-second RTC)", -600, -800},
      // A slow thaw: the service sees the resume before the helper has read its timer.
      {"seen 2.5 s after the instant, the expiry still unread", 11'000, 2'500},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HostWake wake(*m_db, {real_alarm, no_logind, [&] { return m_clocks; }});
    wake.follow_setting(true);
    // The early alarm 800 ms from now.
    const std::int64_t due = now_ms() + device::kWakeAheadMs + 800;
    wake.plan(ms_to_ticks(due));
    const std::int64_t alarm = due - device::kWakeAheadMs;
    ASSERT_EQ(wake.armed_at(), alarm);
    m_clocks.boottime_us += 3LL * 3600 * 1'000'000;
    m_clocks.realtime_ms = alarm + row.resume_from_alarm_ms;
    const std::int64_t look_at = alarm + row.looked_after_ms;
    if (look_at > now_ms()) ::usleep(static_cast<useconds_t>((look_at - now_ms()) * 1000));
    const std::int64_t looked = now_ms();
    EXPECT_TRUE(wake.check_resume());
    const platform::notify::Database::LastResume last = m_db->last_host_resume();
    ASSERT_TRUE(last.read && last.resume) << platform::describe_last_error();
    EXPECT_TRUE(last.resume->woken_by_us);
    EXPECT_EQ(last.resume->alarm_ms, alarm);
    EXPECT_LE(now_ms(), std::max(alarm, looked) + device::kExpiryGraceMs + 500)
        << "waited past the grace";
    wake.follow_setting(false);
  }
}

// An earlier alarm that went off while the machine was up leaves its expiry behind; a later
// wake by the alarm armed since is still ours.
TEST_F(HostWakeTest, AnEarlierAlarmsExpiryDoesNotDecideALaterResume) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  HostWake wake(*m_db, {real_alarm, no_logind, [&] { return m_clocks; }});
  wake.follow_setting(true);
  const std::int64_t first = now_ms() + 200;
  wake.plan(ms_to_ticks(first + device::kWakeAheadMs));
  ::usleep(400'000);
  wake.on_alarm();  // read while awake: no resume follows it
  // The next alarm more than the 30 s a wake may follow its alarm by, so the first cannot pass
  // for it; the resume is looked at before its expiry is read.
  const std::int64_t alarm = first + 31'000;
  wake.plan(ms_to_ticks(alarm + device::kWakeAheadMs));
  ASSERT_EQ(wake.armed_at(), alarm);
  ::usleep(static_cast<useconds_t>((alarm - 800 - now_ms()) * 1000));
  m_clocks.boottime_us += 3LL * 3600 * 1'000'000;
  m_clocks.realtime_ms = alarm + 45;
  EXPECT_TRUE(wake.check_resume());
  const platform::notify::Database::LastResume last = m_db->last_host_resume();
  ASSERT_TRUE(last.read && last.resume) << platform::describe_last_error();
  EXPECT_TRUE(last.resume->woken_by_us);
  EXPECT_EQ(last.resume->alarm_ms, alarm);
  wake.follow_setting(false);
}

TEST_F(HostWakeTest, WithoutAnAlarmItSaysSoOnceEachTimeItIsTurnedOn) {
  int opened = 0;
  HostWake wake(*m_db, {[&] {
                          ++opened;
                          platform::fail(ERROR_ACCESS_DENIED, "no CAP_WAKE_ALARM here");
                          return std::unique_ptr<WakeAlarm>();
                        },
                        no_logind});
  wake.follow_setting(true);
  for (int i = 0; i < 3; ++i) wake.plan(ms_to_ticks(now_ms() + 3'600'000));
  wake.follow_setting(true);
  EXPECT_EQ(wake.alarm_fd(), -1);
  EXPECT_EQ(m_db->wake_note(),
            "the machine will not be woken: no CAP_WAKE_ALARM here; a run due while it sleeps "
            "starts when it resumes, marked late");
  EXPECT_EQ(alarm_log(),
            (std::vector<json>{{{"event", "unavailable"}, {"reason", "no CAP_WAKE_ALARM here"}}}));
  wake.follow_setting(false);
  EXPECT_EQ(m_db->wake_note(), "");
  wake.follow_setting(true);
  EXPECT_EQ(alarm_log().size(), 2u);
  EXPECT_EQ(opened, 2);
}

TEST_F(HostWakeTest, OffNoResumeIsRecordedAndTurningOnStartsFromThen) {
  HostWake wake(*m_db,
                {[] { return std::unique_ptr<WakeAlarm>(); }, no_logind, [&] { return m_clocks; }});
  m_clocks.boottime_us += 3'600'000'000;
  EXPECT_FALSE(wake.check_resume());
  wake.follow_setting(true);
  EXPECT_FALSE(wake.check_resume()) << "a sleep while off is not counted once on";
  EXPECT_EQ(m_db->last_host_resume().resume, std::nullopt);
  m_clocks.boottime_us += 3'600'000'000;
  EXPECT_TRUE(wake.check_resume());
  EXPECT_TRUE(m_db->last_host_resume().resume.has_value());
}

}  // namespace
}  // namespace morrowset::test
