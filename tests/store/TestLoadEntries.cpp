// LoadEntries against the device's real notification database.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Memory.h"
#include "store/NotificationStore.h"
#include "tests/store/FailingNew.h"
#include "tests/store/StoreFixture.h"
#include "tests/support/Triggers.h"

namespace morrowset::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// An entry's fields as one line, so that a wrong list reads plainly in a failure.
std::string Describe(const CScheduleEntry& entry) {
  char fields[40];
  std::snprintf(fields, sizeof fields, "days %02x flags %02x %u:%u ", unsigned{entry.m_days},
                unsigned{entry.m_flags}, unsigned{entry.m_hour}, unsigned{entry.m_minute});
  std::string text = fields;
  for (const WCHAR* c = entry.m_command; *c != 0; ++c) {
    text += *c < 0x80 ? static_cast<char>(*c) : '?';
  }
  return text;
}

// What ParseArguments makes of an argument string (none: absent).
std::string Decoded(const std::optional<std::u16string>& arguments) {
  return Describe(CScheduleEntry(arguments ? arguments->c_str() : nullptr));
}

// The list from head, checking that every link is mirrored and the ends are open.
std::vector<std::string> Listed(const CScheduleNode* head) {
  std::vector<std::string> lines;
  const CScheduleNode* previous = nullptr;
  for (const CScheduleNode* node = head; node != nullptr; node = node->m_next) {
    EXPECT_EQ(node->m_prev, previous) << "node " << lines.size();
    lines.push_back(Describe(*node));
    previous = node;
  }
  return lines;
}

using List = std::unique_ptr<CScheduleNode>;

class LoadEntriesTest : public StoreTest {
 protected:
  void SetUp() override { m_blocks = platform::core::live_blocks(); }
  // Whatever the path, the read buffer is given back.
  void TearDown() override {
    platform::core::fail_allocations(0);
    fail_nothrow_allocations(0);
    EXPECT_EQ(platform::core::live_blocks(), m_blocks) << "the read buffer was not freed";
    StoreTest::TearDown();
  }

  // A start time the device's service, which runs on the real clock, never reaches during a
  // test: a day of the year after the real today's.
  static SYSTEMTIME NeverDue(WORD month = 1) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return wall_time(static_cast<WORD>(local.tm_year + 1900 + 1), month, 1, 8, 0);
  }

  // Registers a notification; "@" as application stands for this program's own path, and no
  // arguments means a null lpszArguments.
  HANDLE Register(const std::u16string& application, const std::optional<std::u16string>& arguments,
                  DWORD type = CNT_TIME) {
    const std::u16string app = application == u"@" ? OwnPath() : application;
    return register_notification(app, arguments ? &*arguments : nullptr, NeverDue(), type);
  }

  int m_blocks = 0;
};

constexpr char16_t kWeekdays[] = u"\u00BE\u0083H_ \\Program Files\\Tools\\sync.exe /quiet";
constexpr char16_t kSunday[] = u"\u0081\u0082AA \\bin\\true";

struct Registration {
  std::u16string application;  // "@": this program
  std::optional<std::u16string> arguments;
  DWORD type = CNT_TIME;
};

struct Row {
  const char* label;
  std::vector<Registration> stored;                   // in registration order
  std::vector<std::optional<std::u16string>> listed;  // the argument strings the list decodes
};

TEST_F(LoadEntriesTest, GivesOneNodePerOwnNotificationDecodedFromItsArguments) {
  const std::u16string own = OwnName();
  const Row rows[] = {
      {"nothing stored", {}, {}},
      // A missing leading backslash, a name that only ends like ours, another type: none ours.
      {"only other notifications",
       {{u"\\Windows\\alarm.exe", kWeekdays},
        {u"relative" + own, kWeekdays},
        {u"\\bin\\my" + own.substr(1), kWeekdays},
        {u"@", kWeekdays, CNT_EVENT}},
       {}},
      {"two equal entries, both listed",
       {{u"@", kWeekdays}, {u"@", kWeekdays}},
       {kWeekdays, kWeekdays}},
      {"own among others, in their order",
       {{u"@", kSunday}, {u"\\Windows\\alarm.exe", kWeekdays}, {u"\\elsewhere" + own, kWeekdays}},
       {kSunday, kWeekdays}},
      // Each still gives a node: the empty entry, an empty line in the editor's list.
      {"argument strings written by something else",
       {{u"@", u"hello world"}, {u"@", u"\u00BE\u0083H_"}, {u"@", u""}, {u"@", std::nullopt}},
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      // The marker bit stays as decoded, and hour and minute come as they are.
      {"no weekday, no option, out-of-range time",
       {{u"@", u"\u0080\u0080\u00FF\u0041 x"}},
       {u"\u0080\u0080\u00FF\u0041 x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempDevice device;
    for (const Registration& r : row.stored) Register(r.application, r.arguments, r.type);
    std::vector<std::string> expected;
    for (const auto& arguments : row.listed) expected.push_back(Decoded(arguments));
    const List list(LoadEntries());
    EXPECT_THAT(Listed(list.get()), ElementsAreArray(expected));
    EXPECT_EQ(list == nullptr, expected.empty());
  }
}

TEST_F(LoadEntriesTest, FollowsTheOrderOfTheHandles) {
  // Registered with the latest start first, then the first one replaced: the handles keep the
  // registration order, and so does the list, whatever the start times.
  const std::u16string a = u"\u0082\u0082H_ a";
  const std::u16string b = u"\u0084\u0082H_ b";
  const std::u16string c = u"\u0088\u0082H_ c";
  const HANDLE first = Add(OwnPath(), a, NeverDue(3));
  Add(OwnPath(), b, NeverDue(2));
  Add(OwnPath(), c, NeverDue(1));
  const std::u16string path = OwnPath();
  const std::u16string replaced = u"\u0090\u0082H_ a2";
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(path, &replaced, NeverDue());
  ASSERT_EQ(CeSetUserNotificationEx(first, &trigger, nullptr), first);

  std::vector<std::string> inHandleOrder;
  for (const Stored& n : All()) inHandleOrder.push_back(Decoded(n.arguments));
  ASSERT_THAT(inHandleOrder, ElementsAre(Decoded(replaced), Decoded(b), Decoded(c)));
  const List list(LoadEntries());
  EXPECT_THAT(Listed(list.get()), ElementsAreArray(inHandleOrder));
}

TEST_F(LoadEntriesTest, LeavesOutAnUnreadableNotificationAndReadsTheRest) {
  Register(u"@", u"\u0082\u0082H_ a");
  // 5,000 code units are 10,000 bytes: more than the 8,192-byte read buffer holds.
  const HANDLE unreadable = Register(u"@", u"\u0082\u0082H_ " + std::u16string(5000, u'x'));
  Register(u"@", u"\u0082\u0082H_ b");
  BYTE small[STORE_BUFFER_SIZE];
  DWORD needed = 0;
  ASSERT_FALSE(CeGetUserNotification(unreadable, STORE_BUFFER_SIZE, &needed, small));

  const List list(LoadEntries());
  EXPECT_THAT(Listed(list.get()),
              ElementsAre(Decoded(u"\u0082\u0082H_ a"), Decoded(u"\u0082\u0082H_ b")));
}

TEST_F(LoadEntriesTest, ListsItsOwnAfter300ForeignNotifications) {
  for (int i = 0; i < 300; ++i) Register(u"\\Windows\\alarm.exe", u"x");
  const std::u16string own[] = {u"\u0082\u0082H_ a", u"\u0084\u0082H_ b", u"\u0088\u0082H_ c"};
  for (const std::u16string& arguments : own) Register(u"@", arguments);
  const List list(LoadEntries());
  EXPECT_THAT(Listed(list.get()), ElementsAre(Decoded(own[0]), Decoded(own[1]), Decoded(own[2])));
}

TEST_F(LoadEntriesTest, WithoutTheReadBufferOrTheHandlesTheListIsEmpty) {
  Register(u"@", kWeekdays);
  platform::core::fail_allocations(1);
  const List noBuffer(LoadEntries());
  platform::core::fail_allocations(0);
  EXPECT_EQ(noBuffer, nullptr);

  BreakDevice();
  DWORD count = 0;
  HANDLE probe[1];
  ASSERT_FALSE(CeGetUserNotificationHandles(probe, 1, &count));
  const List noHandles(LoadEntries());
  RestoreDevice();
  EXPECT_EQ(noHandles, nullptr);
  EXPECT_EQ(All().size(), 1u) << "reading back changes nothing";
}

TEST_F(LoadEntriesTest, ANodeThatCannotBeAllocatedEndsThePassKeepingWhatWasRead) {
  const std::u16string arguments[] = {u"\u0082\u0082H_ a", u"\u0084\u0082H_ b", u"\u0088\u0082H_ c",
                                      u"\u0090\u0082H_ d"};
  for (const std::u16string& a : arguments) Register(u"@", a);
  struct Case {
    const char* label;
    int allocated;  // nodes allocated before the first failure
  } cases[] = {{"the first node", 0}, {"a middle node", 2}, {"the last node", 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fail_nothrow_allocations(1, c.allocated);
    const List list(LoadEntries());
    fail_nothrow_allocations(0);
    // Only the allocation after `allocated` fails: a pass that went on would list the rest.
    std::vector<std::string> expected;
    for (int i = 0; i < c.allocated; ++i) expected.push_back(Decoded(arguments[i]));
    EXPECT_THAT(Listed(list.get()), ElementsAreArray(expected));
  }
}

}  // namespace
}  // namespace morrowset::test
