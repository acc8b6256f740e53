// An Apply of an unchanged entry pressed about its instant, while the device fires it: that
// day's run exactly once, and exactly one notification for the next week.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/core/Handles.h"
#include "platform/notify/Database.h"
#include "store/NotificationStore.h"
#include "tests/editor/EditorFixture.h"

namespace morrowset::test {
namespace {

// What the device does about one instant T, at its moments in ms from T, through the calls the
// service and a scheduled run make: the claim with its lead child (10 ms ahead), the lead's
// last look for a removal (2 ms ahead), the start, the confirmation (1 ms after), the run's
// re-arming of its entry (8 ms after) and its removal of what has fired (30 ms after).
class DeviceAroundInstant {
 public:
  explicit DeviceAroundInstant(const CScheduleEntry& entry) : m_entry(entry) {}

  std::map<int, std::function<void()>> Moments() {
    return {{-10, [this] { Claim(); }}, {-2, [this] { LastLook(); }},
            {0, [this] { Start(); }},   {1, [this] { Confirm(); }},
            {8, [this] { Rearm(); }},   {30, [this] { (void)ClearTriggers(FALSE); }}};
  }
  // The service once more, later: whatever of the program is still due fires now, late.
  void FireWhatIsDue(const std::u16string& own, const SYSTEMTIME& instant) {
    m_claimed.reset();
    for (const auto& n : Db().all().value_or(std::vector<platform::notify::Notification>{})) {
      const FILETIME start = Ft(n.start);
      const FILETIME due = Ft(instant);
      if (n.application == own && n.status == 0 && CompareFileTime(&start, &due) <= 0) {
        m_claimed = n.key;
        Start();
        Confirm();
        Rearm();
      }
    }
    (void)ClearTriggers(FALSE);
  }
  int runs() const { return m_runs; }

 private:
  static platform::notify::Database& Db() { return *platform::notify::shared(); }
  static FILETIME Ft(const SYSTEMTIME& st) {
    FILETIME f{};
    (void)SystemTimeToFileTime(&st, &f);
    return f;
  }
  void Claim() {
    for (const auto& n : Db().all().value_or(std::vector<platform::notify::Notification>{})) {
      if (n.status != 0) continue;
      const auto claimed = Db().claim_all({{n.key, platform::core::HostTime{}, ::getpid()}});
      if (claimed && claimed->front()) m_claimed = n.key;
      return;
    }
  }
  void LastLook() {
    if (!m_claimed) return;
    const auto now = Db().get(*m_claimed);
    if (!now || !now->claimed) m_claimed.reset();  // withdrawn: removed or replaced
  }
  void Start() {
    if (!m_claimed) return;
    ++m_runs;
    m_started = true;
  }
  void Confirm() {
    if (m_claimed) (void)Db().confirm(*m_claimed);
  }
  void Rearm() {
    if (m_started) (void)CreateTrigger(m_entry, TRUE);
    m_started = false;
  }

  CScheduleEntry m_entry;
  std::optional<std::int64_t> m_claimed;
  bool m_started = false;
  int m_runs = 0;
};

class ApplyCrossingTest : public EditorTest {
 protected:
  int CountOwn() {
    int count = 0;
    for (const Stored& s : All()) count += s.application == OwnPath() ? 1 : 0;
    return count;
  }
  // The program's pending notifications at that week's instant.
  int CountNextWeek(const SYSTEMTIME& next_week) {
    int count = 0;
    for (const Stored& s : All()) {
      count += s.application == OwnPath() && s.status == 0 && s.start.wDay == next_week.wDay &&
                       s.start.wMonth == next_week.wMonth && s.start.wHour == 7 &&
                       s.start.wMinute == 30 && s.start.wSecond == 0
                   ? 1
                   : 0;
    }
    return count;
  }
};

// Catches: an Apply just before the instant cutting the firing under way (that day's run lost),
// or one just after it registering next week's notification beside the one the run registers
// (the entry then runs twice a week).
TEST_F(ApplyCrossingTest, AnApplyAboutAnEntrysInstantLeavesThatDaysRunOnceAndOneForNextWeek) {
  const SYSTEMTIME instant = OnDay(0, 7, 30);
  const SYSTEMTIME next_week = OnDay(7, 7, 30);
  const std::u16string arguments = Arguments(0x02, SCHED_ENABLED, 7, 30, u"\\bin\\job");
  const CScheduleEntry entry(arguments.c_str());
  for (const int at : {-300, -150, -100, -50, -20, -10, -5, -2, -1, 0, 1, 2, 5, 10, 20, 30, 50}) {
    SCOPED_TRACE("Apply " + std::to_string(at) + " ms from the instant");
    for (const Stored& s : All()) ASSERT_TRUE(CeClearUserNotification(s.handle));
    // Armed by last week's run.
    (void)Add(OwnPath(), arguments, instant);
    DeviceAroundInstant device(entry);
    const auto moments = device.Moments();
    const auto at_moment = [&](int ms) {
      m_clock.set(instant);
      m_clock.advance(std::chrono::milliseconds{ms});
    };
    // The editor open since before the instant: Apply pressed `at` ms from it.
    at_moment(-1000);
    CMainDlg dialog;
    ScriptedScreen screen([&](DialogDriver& d) {
      for (const auto& [ms, step] : moments) {
        if (ms > at) break;
        at_moment(ms);
        step();
      }
      at_moment(at);
      d.click(IDC_APPLY);
    });
    (void)dialog.DoModal();
    for (const auto& [ms, step] : moments) {
      if (ms <= at) continue;
      at_moment(ms);
      step();
    }
    at_moment(1000);
    device.FireWhatIsDue(OwnPath(), instant);

    EXPECT_EQ(device.runs(), 1) << "that day's runs";
    std::printf("Apply %+5d ms from the instant: that day's runs %d, for next week %d\n", at,
                device.runs(), CountNextWeek(next_week));
    EXPECT_EQ(CountNextWeek(next_week), 1);
    EXPECT_EQ(CountOwn(), 1) << "nothing else of the program stays";
  }
}

}  // namespace
}  // namespace morrowset::test
