// ReadEntries: the schedule LoadEntries reads, with whether it was read whole.
#include <gtest/gtest.h>

#include "store/NotificationStore.h"
#include "tests/app/double/PlatformDouble.h"

namespace {

using morrowset::test::fake::notification;
using morrowset::test::fake::script;

class ReadEntriesTest : public ::testing::Test {
 protected:
  void SetUp() override { morrowset::test::fake::reset(); }
  void TearDown() override { morrowset::test::fake::reset(); }
};

// Catches: a database whose handles cannot be listed passing for an empty schedule, which an
// export would then print as one (and a copy would store as one).
TEST_F(ReadEntriesTest, TellsAnEmptyScheduleFromOneThatCouldNotBeRead) {
  const char16_t* own = u"\\Program Files\\Morrowset\\morrowset.exe";
  CScheduleNode* head = nullptr;
  EXPECT_EQ(ReadEntries(&head), S_OK);
  EXPECT_EQ(head, nullptr);

  script().notifications = {{notification(1), 0, CNT_TIME, own, u"\xBE\x83H_ /bin/x", {}}};
  EXPECT_EQ(ReadEntries(&head), S_OK);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->m_next, nullptr);
  delete head;

  script().enumerationSucceeds = false;
  EXPECT_EQ(ReadEntries(&head), E_FAIL);
  EXPECT_EQ(head, nullptr);
  script().enumerationSucceeds = true;
  script().modulePath = u"\\" + std::u16string(300, u'a');
  EXPECT_EQ(ReadEntries(&head), E_FAIL);
}

}  // namespace
