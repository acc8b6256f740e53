// ReadSchedule: the schedule a copy takes, read whole or said to be not, and a run's fired
// notification not counted beside the one that re-armed it; the editor's LoadEntries the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "store/NotificationStore.h"
#include "tests/app/double/PlatformDouble.h"
#include "tests/support/TimeGuards.h"

namespace {

using morrowset::test::wall_time;
using morrowset::test::fake::notification;
using morrowset::test::fake::script;

constexpr char16_t kOwnPath[] = u"\\Program Files\\Morrowset\\morrowset.exe";

class ReadScheduleTest : public ::testing::Test {
 protected:
  void SetUp() override { morrowset::test::fake::reset(); }
  void TearDown() override { morrowset::test::fake::reset(); }

  // The commands of what ReadSchedule gives, in its order.
  static std::vector<std::u16string> Commands() {
    CScheduleNode* head = nullptr;
    EXPECT_EQ(ReadSchedule(&head), S_OK);
    std::vector<std::u16string> commands;
    for (const CScheduleNode* node = head; node != nullptr; node = node->m_next) {
      commands.emplace_back(node->m_command);
    }
    delete head;
    return commands;
  }
  static morrowset::test::fake::Notification Stored(int n, bool fired, const char16_t* command,
                                                    WORD day) {
    return {notification(n),
            fired ? CNS_SIGNALLED : 0,
            CNT_TIME,
            kOwnPath,
            std::u16string(u"\u00FF\u0082H_ ") + command,
            wall_time(2027, 3, day, 7, 30)};
  }
};

// Catches: a database whose handles cannot be listed passing for an empty schedule, which an
// export would then print as one and a copy store as one.
TEST_F(ReadScheduleTest, TellsAnEmptyScheduleFromOneThatCouldNotBeRead) {
  CScheduleNode* head = nullptr;
  EXPECT_EQ(ReadSchedule(&head), S_OK);
  EXPECT_EQ(head, nullptr);
  script().enumerationSucceeds = false;
  EXPECT_EQ(ReadSchedule(&head), E_FAIL);
  EXPECT_EQ(head, nullptr);
  script().enumerationSucceeds = true;
  script().modulePath = u"\\" + std::u16string(300, u'a');
  EXPECT_EQ(ReadSchedule(&head), E_FAIL);
}

// Catches: an entry copied twice because its run was under way (re-armed, the fired one not yet
// removed), so that the copy runs its command twice; or, the other way, an entry lost.
TEST_F(ReadScheduleTest, AFiredNotificationItsRunReArmedIsOneEntry) {
  struct Row {
    const char* label;
    std::vector<morrowset::test::fake::Notification> stored;
    std::vector<std::u16string> commands;
  };
  const std::vector<Row> rows = {
      {"re-armed",
       {Stored(1, true, u"a", 1), Stored(2, false, u"b", 2), Stored(3, false, u"a", 2)},
       {u"b", u"a"}},
      {"never re-armed", {Stored(1, true, u"a", 1), Stored(2, false, u"b", 2)}, {u"a", u"b"}},
      {"two equal entries, one re-armed",
       {Stored(1, true, u"a", 1), Stored(2, true, u"a", 1), Stored(3, false, u"a", 2)},
       {u"a", u"a"}},
      {"pending earlier follows nothing",
       {Stored(1, true, u"a", 2), Stored(2, false, u"a", 1)},
       {u"a", u"a"}},
      {"two pending equal entries",
       {Stored(1, false, u"a", 2), Stored(2, false, u"a", 2)},
       {u"a", u"a"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    script().notifications = row.stored;
    EXPECT_EQ(Commands(), row.commands);
  }
}

// Catches: the editor opened while a run is under way listing its entry twice, so that the next
// Apply stores it twice and its command runs twice each day.
TEST_F(ReadScheduleTest, TheEditorListsARunUnderWayOnce) {
  script().notifications = {Stored(1, true, u"a", 1), Stored(2, false, u"b", 2),
                            Stored(3, false, u"a", 2)};
  std::vector<std::u16string> commands;
  CScheduleNode* head = LoadEntries();
  for (const CScheduleNode* node = head; node != nullptr; node = node->m_next) {
    commands.emplace_back(node->m_command);
  }
  delete head;
  EXPECT_EQ(commands, (std::vector<std::u16string>{u"b", u"a"}));
}

}  // namespace
