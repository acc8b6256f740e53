// The event log: what the notification changes record, and its bound.
#include <nlohmann/json.hpp>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/notify/Database.h"
#include "tests/platform/notify/NotifyFixture.h"

namespace morrowset::test {
namespace {

using platform::notify::Database;
using platform::notify::LogRecord;
using EventLog = NotifyTest;

// Checks that changes to notifications are recorded in the event log, that refused ones are not,
// and that the log stays within its limit. Tests alter the database through insert, replace and
// remove, then read the log back with log_after(). changes() narrows that to the three kinds such
// calls write, so other records do not upset the counts; a log that cannot be read comes out as an
// empty list.
std::vector<LogRecord> changes(Database& db) {
  std::vector<LogRecord> found;
  // value_or() returns a vector of its own, which the loop keeps alive, so the references stay
  // valid although the optional is already gone.
  for (LogRecord& r : db.log_after(0).value_or(std::vector<LogRecord>{})) {
    if (r.kind == "register" || r.kind == "replace" || r.kind == "remove") found.push_back(r);
  }
  return found;
}

TEST_F(EventLog, RecordsEveryChangeWithHandleApplicationAndStart) {
  // With the clock standing still, each record's time can be compared exactly.
  const ClockGuard clock(wall_time(2030, 5, 6, 7, 8, 9));
  Database* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  const char16_t* application = u"\\Programme\\T\u00F6\u00F6l.exe";
  const auto key = db->insert(notification(CNT_TIME, wall_time(2030, 6, 3, 7, 30), application));
  ASSERT_TRUE(key) << platform::describe_last_error();
  ASSERT_TRUE(db->replace(*key, notification(CNT_TIME, wall_time(2030, 6, 4, 7, 30), application)));
  ASSERT_TRUE(db->remove(*key));
  // The log holds the handle programs see, not the database key, so the key is converted before
  // comparing.
  const HANDLE h = platform::core::notification_handle(*key);

  const std::vector<LogRecord> records = changes(*db);
  ASSERT_EQ(records.size(), 3u);
  const char* kinds[] = {"register", "replace", "remove"};
  // A removal records the start the notification had at that moment, here the one set by the
  // replacement, not the one first registered.
  const char* starts[] = {"2030-06-03 07:30:00", "2030-06-04 07:30:00", "2030-06-04 07:30:00"};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(kinds[i]);
    EXPECT_EQ(records[i].kind, kinds[i]);
    EXPECT_EQ(records[i].at, platform::core::on_device(clock.now(), {}));
    const nlohmann::json fields = nlohmann::json::parse(records[i].fields);
    EXPECT_EQ(fields.at("handle").get<std::uintptr_t>(), reinterpret_cast<std::uintptr_t>(h));
    EXPECT_EQ(fields.at("application").get<std::string>(), "\\Programme\\T\xC3\xB6\xC3\xB6l.exe");
    EXPECT_EQ(fields.at("start").get<std::string>(), starts[i]);
  }
  if (records.size() == 3) {
    EXPECT_LT(records[0].id, records[1].id);
    EXPECT_LT(records[1].id, records[2].id);
  }
}

TEST_F(EventLog, RefusedChangesLeaveNoRecord) {
  Database* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  platform::notify::Notification bad = notification(CNT_TIME, wall_time(2030, 6, 3, 7, 30));
  // No date has a month 13, so both insert and replace have to refuse this one.
  bad.start.wMonth = 13;
  EXPECT_FALSE(db->insert(bad));
  const auto key = db->insert(notification(CNT_TIME, wall_time(2030, 6, 3, 7, 30)));
  ASSERT_TRUE(key);
  const std::size_t registered = changes(*db).size();
  EXPECT_FALSE(db->replace(*key, bad));
  // Only one notification exists, so the key after it belongs to none.
  EXPECT_FALSE(db->replace(*key + 1, notification(CNT_TIME, wall_time(2030, 6, 3, 7, 30))));
  EXPECT_FALSE(db->remove(*key + 1));
  EXPECT_EQ(registered, 1u);
  EXPECT_EQ(changes(*db).size(), registered);
}

TEST_F(EventLog, KeepsOnlyTheLastRecords) {
  // Ten thousand durable commits: in memory-backed storage where there is some, to stay quick.
  EnvGuard tmp("TMPDIR", memory_backed_tmpdir());
  // Created after the TMPDIR guard, so that the temporary folder lands in the storage chosen
  // there.
  TempDevice device;
  auto db = Database::open(device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  // Records are numbered from 0, so 25 too many push out 0 to 24: the oldest one kept is 25 and
  // the newest is total - 1.
  const std::int64_t total = Database::kLogLimit + 25;
  for (std::int64_t i = 0; i < total; ++i) {
    ASSERT_TRUE(db->log("test", "{\"n\":" + std::to_string(i) + "}"))
        << platform::describe_last_error();
  }
  const std::vector<LogRecord> records = db->log_after(0).value_or(std::vector<LogRecord>{});
  ASSERT_EQ(static_cast<std::int64_t>(records.size()), Database::kLogLimit);
  EXPECT_EQ(records.front().fields, "{\"n\":25}");
  EXPECT_EQ(records.back().fields, "{\"n\":" + std::to_string(total - 1) + "}");
  // Reading on from a record gives only what came after it.
  const auto tail = db->log_after(records[records.size() - 3].id);
  // The id passed in is itself excluded: starting from the third record from the end leaves two.
  ASSERT_TRUE(tail);
  ASSERT_EQ(tail->size(), 2u);
  EXPECT_EQ(tail->back().id, records.back().id);
}

}  // namespace
}  // namespace morrowset::test
