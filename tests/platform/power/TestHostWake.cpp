// The service's host power, over a real alarm timer of this kernel (held directly: the tests run
// as root) and a clock seam for the resumes: the alarm kept ahead of the next notification,
// its early expiry followed by one at the instant, a resume by it recorded as ours, and a
// refusal said once.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "platform/power/HostWake.h"
#include "platform/power/WakeProtocol.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

using nlohmann::json;
using platform::core::HostClocks;
using platform::core::HostTime;
using platform::core::unix_ms;
using platform::power::HostWake;
using platform::power::kExpiryGrace;
using platform::power::kWakeAhead;
using platform::power::WakeAlarm;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

// The host clock to the ms, as the service plans on it.
HostTime now() { return std::chrono::floor<milliseconds>(platform::core::HostClock::now()); }

// A failure the service would survive and report: none is expected here.
void no_failure(std::string_view what) {
  ADD_FAILURE() << what << ": " << platform::describe_last_error();
}

// Sleeps until `instant` on the host clock, if it is still to come.
void sleep_until(HostTime instant) {
  const auto left = std::chrono::ceil<std::chrono::microseconds>(instant - now());
  if (left > left.zero()) ::usleep(static_cast<useconds_t>(left.count()));
}

std::unique_ptr<WakeAlarm> real_alarm() { return WakeAlarm::open(bin_dir() / "morrowset-wake"); }

// No logind: these tests are of the alarm and the clocks.
std::unique_ptr<platform::power::SleepWatch> no_logind() {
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
  HostClocks m_clocks{platform::core::kUnixEpoch, platform::core::MonotonicTime{1s},
                      platform::core::BootTime{1s}};
};

TEST_F(HostWakeTest, TheAlarmIsKeptAheadOfTheNextNotificationAndGoesWithTheSetting) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  HostWake wake(*m_db, no_failure, {real_alarm, no_logind});
  wake.follow_setting(true);
  ASSERT_GE(wake.alarm_fd(), 0) << platform::describe_last_error();
  EXPECT_EQ(m_db->wake_note(),
            "the machine is woken for each run: the service holds the wake alarm");
  struct Row {
    const char* label;
    std::optional<milliseconds> due_in;
    std::optional<milliseconds> armed_from_due;
  };
  const Row rows[] = {
      {"an hour ahead: the margin before it", 1h, -kWakeAhead},
      {"within the margin: at the instant itself", 5s, 0ms},
      {"already due: none, the service's timer fires it", -1s, std::nullopt},
      {"nothing pending: none", std::nullopt, std::nullopt},
      // Further than any alarm reaches (year 10000): nothing armed, and nothing to complain of.
      {"beyond the last instant an alarm takes",
       std::chrono::floor<milliseconds>(platform::power::wake_protocol::kLatestInstant - now()) +
           20'001ms,
       std::nullopt},
      {"pending again", 2h, -kWakeAhead},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::optional<HostTime> due;
    if (row.due_in) due = now() + *row.due_in;
    wake.plan(due);
    if (row.armed_from_due) {
      EXPECT_EQ(wake.armed_at(), *due + *row.armed_from_due);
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
  HostWake wake(*m_db, no_failure, {real_alarm, no_logind, [&] { return m_clocks; }});
  wake.follow_setting(true);
  const HostTime due = now() + kWakeAhead + 100ms;
  wake.plan(due);
  const std::optional<HostTime> early = wake.armed_at();
  ASSERT_EQ(early, due - kWakeAhead);
  pollfd input{wake.alarm_fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&input, 1, 5000), 1) << "the early alarm did not go off";
  wake.on_alarm();
  EXPECT_EQ(wake.armed_at(), due) << "a host put back to sleep is woken again at the instant";
  const std::vector<json> log = alarm_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[1], (json{{"event", "expired"}, {"at_ms", unix_ms(*early)}}));

  // Slept three hours, woke 2 s after the alarm.
  m_clocks.boottime += 3h;
  m_clocks.realtime = *early + 2s;
  EXPECT_TRUE(wake.check_resume());
  const platform::notify::Database::LastResume last = m_db->last_host_resume();
  ASSERT_TRUE(last.read && last.resume) << platform::describe_last_error();
  EXPECT_TRUE(last.resume->woken_by_us);
  EXPECT_EQ(last.resume->alarm, early);
  EXPECT_EQ(last.resume->realtime, *early + 2s);
  EXPECT_FALSE(wake.check_resume()) << "one sleep, one resume";

  // The next sleep ends by hand well before the instant, the alarm at it not yet expired: not
  // ours, and judged at once.
  m_clocks.boottime += 1s;
  m_clocks.realtime = due - 5s;
  const HostTime looked = now();
  EXPECT_TRUE(wake.check_resume());
  EXPECT_LT(now() - looked, 1s) << "a resume far from the alarm waits for nothing";
  EXPECT_FALSE(m_db->last_host_resume().resume->woken_by_us);
  EXPECT_EQ(m_db->last_host_resume().resume->alarm, due);
}

// The RTC counts whole seconds and the timer's expiry is read only after the thaw, so a resume
// by our alarm is often seen before its expiry: it is judged once the expiry arrives, and a
// resume near the alarm whose expiry never comes is judged when the grace is over.
TEST_F(HostWakeTest, AResumeSeenBeforeTheAlarmsExpiryWasReadIsStillOurs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  struct Row {
    const char* label;
    milliseconds resume_from_alarm;
    milliseconds looked_after;  // how long after the alarm's instant the resume is looked at
  };
  const Row rows[] = {
      {"woken 45 ms after the instant, expiry not yet read", 45ms, -800ms},
      {"woken 600 ms before the instant (whole-second RTC)", -600ms, -800ms},
      // A slow thaw: the service sees the resume before the helper has read its timer.
      {"seen 2.5 s after the instant, the expiry still unread", 11s, 2500ms},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HostWake wake(*m_db, no_failure, {real_alarm, no_logind, [&] { return m_clocks; }});
    wake.follow_setting(true);
    // The early alarm 800 ms from now.
    const HostTime due = now() + kWakeAhead + 800ms;
    wake.plan(due);
    const HostTime alarm = due - kWakeAhead;
    ASSERT_EQ(wake.armed_at(), alarm);
    m_clocks.boottime += 3h;
    m_clocks.realtime = alarm + row.resume_from_alarm;
    sleep_until(alarm + row.looked_after);
    const HostTime looked = now();
    EXPECT_TRUE(wake.check_resume());
    const platform::notify::Database::LastResume last = m_db->last_host_resume();
    ASSERT_TRUE(last.read && last.resume) << platform::describe_last_error();
    EXPECT_TRUE(last.resume->woken_by_us);
    EXPECT_EQ(last.resume->alarm, alarm);
    EXPECT_LE(now(), std::max(alarm, looked) + kExpiryGrace + 500ms) << "waited past the grace";
    wake.follow_setting(false);
  }
}

// An earlier alarm that went off while the machine was up leaves its expiry behind; a later
// wake by the alarm armed since is still ours.
TEST_F(HostWakeTest, AnEarlierAlarmsExpiryDoesNotDecideALaterResume) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs CAP_WAKE_ALARM (CI runs as root)";
  HostWake wake(*m_db, no_failure, {real_alarm, no_logind, [&] { return m_clocks; }});
  wake.follow_setting(true);
  const HostTime first = now() + 200ms;
  wake.plan(first + kWakeAhead);
  ::usleep(400'000);
  wake.on_alarm();  // read while awake: no resume follows it
  // The next alarm more than the 30 s a wake may follow its alarm by, so the first cannot pass
  // for it; the resume is looked at before its expiry is read.
  const HostTime alarm = first + 31s;
  wake.plan(alarm + kWakeAhead);
  ASSERT_EQ(wake.armed_at(), alarm);
  sleep_until(alarm - 800ms);
  m_clocks.boottime += 3h;
  m_clocks.realtime = alarm + 45ms;
  EXPECT_TRUE(wake.check_resume());
  const platform::notify::Database::LastResume last = m_db->last_host_resume();
  ASSERT_TRUE(last.read && last.resume) << platform::describe_last_error();
  EXPECT_TRUE(last.resume->woken_by_us);
  EXPECT_EQ(last.resume->alarm, alarm);
  wake.follow_setting(false);
}

TEST_F(HostWakeTest, WithoutAnAlarmItSaysSoOnceEachTimeItIsTurnedOn) {
  int opened = 0;
  HostWake wake(*m_db, no_failure,
                {[&] {
                   ++opened;
                   platform::fail(ERROR_ACCESS_DENIED, "no CAP_WAKE_ALARM here");
                   return std::unique_ptr<WakeAlarm>();
                 },
                 no_logind});
  wake.follow_setting(true);
  for (int i = 0; i < 3; ++i) wake.plan(now() + 1h);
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
  HostWake wake(*m_db, no_failure,
                {[] { return std::unique_ptr<WakeAlarm>(); }, no_logind, [&] { return m_clocks; }});
  m_clocks.boottime += 1h;
  EXPECT_FALSE(wake.check_resume());
  wake.follow_setting(true);
  EXPECT_FALSE(wake.check_resume()) << "a sleep while off is not counted once on";
  EXPECT_EQ(m_db->last_host_resume().resume, std::nullopt);
  m_clocks.boottime += 1h;
  EXPECT_TRUE(wake.check_resume());
  EXPECT_TRUE(m_db->last_host_resume().resume.has_value());
}

}  // namespace
}  // namespace morrowset::test
