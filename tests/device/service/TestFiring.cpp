// End to end: notifications registered through the device's calls start their program at the
// start time, with exactly their argument string, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace notify = platform::notify;

// Runs the service end to end on a temporary device: each test registers notifications, waits for
// the service to act on them, and then checks the recorder's runs, the stored rows or the log
// records. Waits come first because the service works on its own time; a check made straight after
// registering would race it.
class Firing : public ::testing::Test {
 protected:
  Firing() { platform::notify::install_device_clock(); }

  // A failed read is recorded as a test failure and yields an empty list, so callers can go on
  // without testing the result themselves.
  std::vector<notify::Notification> stored() {
    auto all = notify::shared()->all();
    EXPECT_TRUE(all.has_value());
    return all.value_or(std::vector<notify::Notification>{});
  }

  TempDevice m_device;
  // Declared after m_device because it is built from that device's path; members are constructed
  // in order of declaration.
  Recorder m_recorder{m_device.path()};
};

TEST_F(Firing, StartsTheProgramWithExactlyItsArgumentString) {
  struct Row {
    const char* label;
    // Absent and empty are different cases: nullopt registers a null pointer and expects argc 0,
    // while an empty string expects argc 1 with an empty argument.
    std::optional<std::u16string> arguments;
  };
  const Row rows[] = {
      // Spaces and quotes do not split it: the whole string is the one argument.
      {"words and quotes", u"--mode fast \"two words\" back\\slash"},
      {"non-ASCII", u"Gr\u00fc\u00dfe \u65e5\u672c \U0001F600 caf\u00e9"},
      {"unpaired surrogates",
       std::u16string(u"lead ") + char16_t(0xD800) + u" trail " + char16_t(0xDC01) + u" end"},
      {"the scheduler's own string", std::u16string{0x00BE, 0x0083, u'H', u'_', u' '} +
                                         u"\\Program Files\\Tools\\sync.exe /quiet"},
      {"empty but present", u""},
      {"absent", std::nullopt},
  };
  // Read once, so that all rows share one start time and fall due together.
  const SYSTEMTIME start = device_time_in(2);
  for (const Row& row : rows)
    register_notification(m_recorder.application(), row.arguments ? &*row.arguments : nullptr,
                          start);

  ASSERT_TRUE(m_recorder.wait_for_runs(std::size(rows)));
  // The number of runs does not show that each row has been marked, so the status is polled
  // separately. An empty list would satisfy all_of at once, but stored() has then already failed
  // the test if the read was the cause.
  ASSERT_TRUE(wait_until([&] {
    const auto all = stored();
    return std::all_of(all.begin(), all.end(),
                       [](const auto& n) { return n.status == CNS_SIGNALLED; });
  }));
  // Not const: each matched run is erased below.
  auto runs = m_recorder.runs();
  EXPECT_EQ(runs.size(), std::size(rows)) << "a notification fired twice";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const int argc = row.arguments ? 1 : 0;
    const std::string bytes =
        row.arguments ? platform::core::to_host(*row.arguments) : std::string();
    // Matched on argc as well as bytes, since the empty and the absent row both have "" as their
    // bytes.
    const auto run = std::find_if(runs.begin(), runs.end(), [&](const Recorder::Run& r) {
      return r.argc == argc && r.argument == bytes;
    });
    ASSERT_NE(run, runs.end()) << "no start with this argument";
    if (row.arguments) {
      // Compared in UTF-16 as well, because equal host bytes alone would not show a loss in
      // to_host, such as two unpaired surrogates becoming the same replacement.
      EXPECT_EQ(platform::core::to_device(run->argument), *row.arguments);
    }
    // A run answers for one row only, so one start cannot satisfy two rows.
    runs.erase(run);
  }
}

TEST_F(Firing, LeavesOtherNotificationsAsTheyWere) {
  const std::u16string args = u"x";
  // An event notification is not the timer's, however long ago its start time was.
  SYSTEMTIME past = device_time_in(-3600);
  const HANDLE event = register_notification(m_recorder.application(), &args, past, CNT_EVENT);
  const HANDLE later = register_notification(u"\\usr\\bin\\true", &args, device_time_in(86400));
  // The only one of the three that should fire; its run shows that the service was at work while
  // the other two were stored.
  const HANDLE now = register_notification(m_recorder.application(), &args, device_time_in(1));
  ASSERT_TRUE(m_recorder.wait_for_runs(1));

  const auto all = stored();
  ASSERT_EQ(all.size(), 3u);
  for (const auto& n : all) {
    // Rows are recognised by handle, so the order in which they are read does not matter.
    const HANDLE h = platform::core::notification_handle(n.key);
    if (h == now) {
      EXPECT_EQ(n.status, CNS_SIGNALLED);
    } else {
      EXPECT_EQ(n.status, 0u) << "handle " << handle_number(h);
      EXPECT_TRUE(h == event || h == later);
    }
  }
  EXPECT_EQ(m_recorder.runs().size(), 1u);
}

TEST_F(Firing, MissedWhileStoppedFiresOnceLateInStartOrder) {
  // Registered latest-first, so start order and registration order differ.
  std::vector<HANDLE> handles;
  std::vector<std::u16string> names = {u"third", u"second", u"first"};
  // One second apart from one reading of the clock: a registration slow enough to cross a
  // second would otherwise give two of them the same start.
  const std::int64_t latest =
      platform::core::from_local(device_time_in(3600)).value().time_since_epoch().count();
  for (int i = 0; i < 3; ++i) {
    // Each start is a second before the previous one: "third" at +3600 s, "second" at +3599 s and
    // "first" at +3598 s.
    const SYSTEMTIME start = platform::core::to_local(
        platform::core::DeviceTime{platform::core::Ticks{latest}} - std::chrono::seconds{i});
    handles.push_back(register_notification(m_recorder.application(), &names[i], start));
  }
  // Must come before the clock is shifted; a service still running could fire the three itself,
  // and nothing would have been missed.
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  // The clock change reaches no service; the service it starts finds all three past.
  shift_device_clock(7200);
  ASSERT_TRUE(m_recorder.wait_for_runs(3));
  ASSERT_TRUE(wait_for_log("start", 3));
  const auto starts = log_fields("start");
  ASSERT_EQ(starts.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    // Log order must be the reverse of registration order: starts[0] belongs to handles[2], the
    // earliest start, and starts[2] to handles[0].
    EXPECT_NE(starts[i].find("\"handle\":" + std::to_string(handle_number(handles[2 - i]))),
              std::string::npos)
        << starts[i];
    EXPECT_NE(starts[i].find("\"late\":true"), std::string::npos) << starts[i];
  }

  // A later service finds nothing left to do.
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  ASSERT_EQ(run_tool({"start"}).status, 0);
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  EXPECT_EQ(m_recorder.runs().size(), 3u);
}

TEST_F(Firing, ARemovedOrReplacedNotificationFiresAsItNowIs) {
  const std::u16string removed = u"removed", before = u"before", after = u"after";
  const SYSTEMTIME start = device_time_in(2);
  const HANDLE gone = register_notification(m_recorder.application(), &removed, start);
  ASSERT_TRUE(CeClearUserNotification(gone));
  const HANDLE h = register_notification(m_recorder.application(), &before, start);
  CE_NOTIFICATION_TRIGGER trigger =
      time_trigger(m_recorder.application(), &after, device_time_in(3));
  // Passing an existing handle replaces that notification in place, and the same handle comes
  // back. The start moves from 2 s to 3 s ahead and the argument from "before" to "after".
  ASSERT_EQ(CeSetUserNotificationEx(h, &trigger, nullptr), h);

  ASSERT_TRUE(m_recorder.wait_for_runs(1));
  // Two seconds beyond the replaced start. The wait for one run returns at the first, so this
  // leaves time for "removed", "before" or a second "after" to show up.
  const std::int64_t past =
      platform::core::from_local(trigger.stStartTime).value().time_since_epoch().count() +
      platform::core::Ticks{std::chrono::seconds{2}}.count();
  ASSERT_TRUE(wait_until(
      [&] { return platform::core::DeviceClock::now().time_since_epoch().count() > past; }));
  const auto runs = m_recorder.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].argument, "after");
}

TEST_F(Firing, AStartFailureIsLogged) {
  const std::u16string args = u"a";
  const HANDLE h = register_notification(u"\\nonexistent\\program", &args, device_time_in(1));
  ASSERT_TRUE(wait_until([] { return !log_fields("start-failed").empty(); }));
  const auto failed = log_fields("start-failed");
  EXPECT_NE(failed[0].find(std::to_string(handle_number(h))), std::string::npos) << failed[0];
  // Read without waiting: the row must already be signalled once the failure is in the log. A
  // program that cannot be started still uses up its notification.
  EXPECT_EQ(stored().at(0).status, CNS_SIGNALLED);
}

TEST_F(Firing, AnExitIsLoggedWithItsStatus) {
  const std::u16string args = u"x";
  register_notification(m_recorder.application(), &args, device_time_in(1));
  // Waits for the exit record rather than for the run, which can be seen before the program has
  // ended.
  ASSERT_TRUE(wait_for_log("exit", 1));
  const auto exits = log_fields("exit");
  EXPECT_NE(exits[0].find("\"status\":{\"code\":0}"), std::string::npos) << exits[0];
  // Only the field's presence is checked, as the time taken differs from run to run.
  EXPECT_NE(exits[0].find("\"duration_ms\":"), std::string::npos) << exits[0];
}

}  // namespace
}  // namespace morrowset::test
