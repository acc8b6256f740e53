// The database calls the service relies on: the next notification to fire, and claiming and
// confirming its start; and the bounded reads of handles and of a listing's pages.
#include <cstring>

#include "platform/core/Clock.h"
#include "platform/core/Error.h"
#include "platform/notify/Database.h"
#include "tests/platform/notify/NotifyFixture.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

using platform::notify::Database;
using platform::notify::Notification;
using DatabaseCalls = NotifyTest;

// Null when the call failed, else whether there was a notification and which key it had.
std::optional<std::int64_t> next_key(Database& db) {
  const auto found = db.earliest_pending();
  if (!found.read) return std::nullopt;
  return found.next ? found.next->key : 0;
}

TEST_F(DatabaseCalls, EarliestPendingIsTheFirstTimeNotificationStillToFire) {
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  EXPECT_EQ(next_key(*db), 0);

  const auto later = db->insert(notification(CNT_TIME, wall_time(2030, 1, 2, 8, 0)));
  // Other types never fire here, however early.
  ASSERT_TRUE(db->insert(notification(CNT_CLASSICTIME, wall_time(2029, 1, 1))));
  ASSERT_TRUE(db->insert(notification(CNT_EVENT, {})));
  const auto first = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1, 8, 0), u"\\first"));
  // Same start, registered later: it comes after `first`.
  const auto twin = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1, 8, 0), u"\\twin"));
  ASSERT_TRUE(later && first && twin);

  const std::vector<std::int64_t> expected_order = {*first, *twin, *later};
  for (std::int64_t expected : expected_order) {
    EXPECT_EQ(next_key(*db), expected);
    EXPECT_TRUE(db->claim(expected, host_ticks(0)));
    // A second firing of the same one does nothing, and says so.
    EXPECT_FALSE(db->claim(expected, host_ticks(0)));
    EXPECT_EQ(db->get(expected)->status, CNS_SIGNALLED);
  }
  EXPECT_EQ(next_key(*db), 0);
  EXPECT_FALSE(db->claim(12345, host_ticks(0)));

  // Replacing a fired one makes it pending again.
  ASSERT_TRUE(db->replace(*later, notification(CNT_TIME, wall_time(2031, 1, 1))));
  const auto again = db->earliest_pending();
  ASSERT_TRUE(again.read && again.next);
  EXPECT_EQ(again.next->key, *later);
  EXPECT_EQ(again.next->order, db->get(*later)->order);
}

std::vector<std::int64_t> claimed_keys(Database& db) {
  std::vector<std::int64_t> keys;
  const auto claims = db.claimed();
  for (const auto& c : claims.value()) keys.push_back(c.n.key);
  return keys;
}

TEST_F(DatabaseCalls, AClaimReadsSignalledUntilConfirmedOrReleased) {
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto a = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1)));
  const auto b = db->insert(notification(CNT_TIME, wall_time(2030, 1, 2)));
  const auto c = db->insert(notification(CNT_TIME, wall_time(2030, 1, 3)));
  ASSERT_TRUE(a && b && c);
  // Beyond 2^53: the due instant must come back exactly, not through a double.
  const std::int64_t due_a = (std::int64_t{1} << 60) + 1;
  ASSERT_TRUE(db->claim(*a, host_ticks(due_a)));
  ASSERT_TRUE(db->claim(*b, host_ticks(7)));
  ASSERT_TRUE(db->claim(*c, host_ticks(8)));
  EXPECT_EQ(db->get(*a)->status, CNS_SIGNALLED);
  EXPECT_TRUE(db->get(*a)->claimed);
  EXPECT_EQ(next_key(*db), 0) << "a claimed notification is not pending";

  const auto claims = db->claimed();
  ASSERT_TRUE(claims) << platform::describe_last_error();
  ASSERT_EQ(claims->size(), 3u);
  EXPECT_EQ((*claims)[0].n.key, *a);
  EXPECT_EQ((*claims)[0].due, host_ticks(due_a));
  EXPECT_EQ((*claims)[1].due, host_ticks(7));

  ASSERT_TRUE(db->confirm(*a, "start", R"({"x":1})"));
  EXPECT_EQ(db->get(*a)->status, CNS_SIGNALLED);
  EXPECT_FALSE(db->get(*a)->claimed);
  EXPECT_EQ(db->log_after(0)->back().kind, "start");
  EXPECT_EQ(db->log_after(0)->back().fields, R"({"x":1})");

  ASSERT_TRUE(db->release(*b, "reclaimed", "{}"));
  EXPECT_EQ(db->get(*b)->status, 0u);
  EXPECT_EQ(next_key(*db), *b);
  EXPECT_EQ(claimed_keys(*db), std::vector<std::int64_t>{*c});

  // Replaced while claimed: pending again, and neither a late confirmation nor a release
  // touches the replacement.
  ASSERT_TRUE(db->replace(*c, notification(CNT_TIME, wall_time(2031, 1, 1))));
  ASSERT_TRUE(db->confirm(*c));
  EXPECT_EQ(db->get(*c)->status, 0u);
  ASSERT_TRUE(db->claim(*c, host_ticks(9)));
  ASSERT_TRUE(db->confirm(*c));
  ASSERT_TRUE(db->release(*c));
  EXPECT_EQ(db->get(*c)->status, CNS_SIGNALLED) << "a confirmed start is never given up";
  EXPECT_TRUE(claimed_keys(*db).empty());

  // A claim again after a replacement: the newest claim record gives the due instant.
  ASSERT_TRUE(db->replace(*a, notification(CNT_TIME, wall_time(2032, 1, 1))));
  ASSERT_TRUE(db->claim(*a, host_ticks(42)));
  ASSERT_EQ(db->claimed()->size(), 1u);
  EXPECT_EQ(db->claimed()->front().due, host_ticks(42));
  // Confirming or releasing one that is gone is no error.
  EXPECT_TRUE(db->confirm(12345, "withdrawn", "{}"));
  EXPECT_TRUE(db->release(12345));
}

TEST_F(DatabaseCalls, ABatchIsClaimedAndConfirmedTogetherEachWithItsLead) {
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto a = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1)));
  const auto b = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1)));
  const auto taken = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1)));
  const auto later = db->insert(notification(CNT_TIME, wall_time(2030, 1, 2)));
  ASSERT_TRUE(a && b && taken && later);
  ASSERT_TRUE(db->claim(*taken, host_ticks(1)));

  // Only those at or before the limit, earliest first; the claimed one is not pending.
  const auto due = db->pending_by(*platform::core::to_ticks(wall_time(2030, 1, 1)), 10);
  ASSERT_TRUE(due) << platform::describe_last_error();
  ASSERT_EQ(due->size(), 2u);
  EXPECT_EQ((*due)[0].key, *a);
  EXPECT_EQ((*due)[1].key, *b);
  EXPECT_EQ(db->pending_by(*platform::core::to_ticks(wall_time(2031, 1, 1)), 1)->size(), 1u);

  const auto claimed = db->claim_all({{*a, host_ticks(5), 101},
                                      {*taken, host_ticks(5), 102},
                                      {12345, host_ticks(5), 103},
                                      {*b, host_ticks(6), 0}});
  ASSERT_TRUE(claimed) << platform::describe_last_error();
  EXPECT_EQ(*claimed, (std::vector<bool>{true, false, false, true}));
  const auto claims = db->claimed().value();
  ASSERT_EQ(claims.size(), 3u);
  EXPECT_EQ(claims[0].n.key, *a);
  EXPECT_EQ(claims[0].lead, 101);
  EXPECT_EQ(claims[1].n.key, *b);
  EXPECT_EQ(claims[1].lead, std::nullopt) << "no lead: as a claim without one";
  EXPECT_EQ(claims[2].n.key, *taken);
  const auto records = db->log_after(0).value();
  EXPECT_EQ(records.back().fields.find("\"lead\""), std::string::npos) << "claimed without one";
  EXPECT_NE(records[records.size() - 2].fields.find("\"lead\":101"), std::string::npos);

  // The claim names its lead until given back, confirmed or not; a replacement ends it.
  struct Case {
    const char* label;
    std::int64_t key;
    std::int64_t lead;
    bool stands;
  };
  const auto check = [&](std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.label);
      EXPECT_EQ(db->claimed_for(c.key, c.lead), c.stands);
    }
  };
  check({{"its own lead", *a, 101, true},
         {"another lead", *a, 102, false},
         {"claimed without a lead", *b, 0, false},
         {"gone", 12345, 101, false}});
  ASSERT_TRUE(db->confirm_all({{*a, "start", R"({"n":1})"}, {*b, "start", R"({"n":2})"}}));
  EXPECT_FALSE(db->get(*a)->claimed);
  EXPECT_FALSE(db->get(*b)->claimed);
  EXPECT_EQ(db->get(*b)->status, CNS_SIGNALLED);
  EXPECT_EQ(db->log_after(0)->back().fields, R"({"n":2})");
  check({{"confirmed", *a, 101, true}});
  ASSERT_TRUE(db->replace(*a, notification(CNT_TIME, wall_time(2031, 1, 1))));
  check({{"replaced", *a, 101, false}});
}

TEST_F(DatabaseCalls, AClaimKeepsItsDueAfterItsRecordLeftTheLog) {
  // A service killed mid-firing and restarted after a busy day: its claim's "claim" record is
  // long gone from the bounded log, and only the due instant tells a start not yet made.
  EnvGuard tmp("TMPDIR", memory_backed_tmpdir());
  TempDevice device;
  auto db = Database::open(device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  const auto key = db->insert(notification(CNT_TIME, wall_time(2030, 1, 1)));
  ASSERT_TRUE(key);
  const std::int64_t due = (std::int64_t{1} << 60) + 3;
  ASSERT_TRUE(db->claim(*key, host_ticks(due)));
  for (std::int64_t i = 0; i < Database::kLogLimit; ++i) {
    ASSERT_TRUE(db->log("test", "{}")) << platform::describe_last_error();
  }
  const auto log = db->log_after(0);
  ASSERT_TRUE(log);
  for (const auto& r : *log) ASSERT_NE(r.kind, "claim");

  const auto claims = db->claimed();
  ASSERT_TRUE(claims) << platform::describe_last_error();
  ASSERT_EQ(claims->size(), 1u);
  EXPECT_EQ(claims->front().n.key, *key);
  EXPECT_EQ(claims->front().due, host_ticks(due));
}

TEST_F(DatabaseCalls, RecordsAreKeptAsGivenOrRefused) {
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  Notification n = notification(CNT_PERIOD, wall_time(2030, 3, 4, 5, 6, 7, 8));
  n.event = 9;
  n.end = wall_time(2030, 3, 5);
  n.has_arguments = false;
  const auto key = db->insert(n);
  ASSERT_TRUE(key) << platform::describe_last_error();
  const auto back = db->get(*key);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->type, CNT_PERIOD);
  EXPECT_EQ(back->event, 9u);
  EXPECT_FALSE(back->has_arguments);
  EXPECT_EQ(std::memcmp(&back->start, &n.start, sizeof n.start), 0);
  EXPECT_EQ(std::memcmp(&back->end, &n.end, sizeof n.end), 0);
  EXPECT_EQ(db->all()->size(), 1u);

  Notification bad = n;
  bad.start.wDay = 32;
  EXPECT_FALSE(db->insert(bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(db->replace(*key, bad));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(db->replace(*key + 1, n));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(db->get(*key + 1));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(db->all()->size(), 1u);
  EXPECT_EQ(db->integrity_check(), "ok");
}

// Both bounded reads follow the registration order past a removed notification and a replaced
// one (which keeps its place), and stop where they were asked to; the count is of everything.
TEST_F(DatabaseCalls, BoundedReadsFollowRegistrationOrderAndCountEverything) {
  auto db = Database::open(m_device.path());
  ASSERT_NE(db, nullptr) << platform::describe_last_error();
  std::vector<std::int64_t> keys;
  for (int i = 0; i < 7; ++i)
    keys.push_back(db->insert(notification(CNT_TIME, wall_time(2030, 1, 1))).value());
  ASSERT_TRUE(db->remove(keys[2]));
  ASSERT_TRUE(db->replace(keys[0], notification(CNT_TIME, wall_time(2031, 1, 1))));
  keys.erase(keys.begin() + 2);  // 6 left, in registration order

  struct Row {
    const char* label;
    std::size_t limit;
    std::size_t read;
  };
  const Row rows[] = {{"none", 0, 0}, {"fewer", 4, 4}, {"exactly", 6, 6}, {"more", 256, 6}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const auto first = db->first_keys(row.limit);
    ASSERT_TRUE(first) << platform::describe_last_error();
    EXPECT_EQ(first->total, 6);
    EXPECT_EQ(first->keys, std::vector<std::int64_t>(keys.begin(), keys.begin() + row.read));
  }

  std::vector<std::int64_t> paged;
  std::int64_t after = 0;
  for (;;) {
    const auto page = db->page_after(after, 4);
    ASSERT_TRUE(page) << platform::describe_last_error();
    ASSERT_LE(page->size(), 4u);
    if (page->empty()) break;
    for (const Notification& n : *page) paged.push_back(n.key);
    after = page->back().order;
  }
  EXPECT_EQ(paged, keys);
}

}  // namespace
}  // namespace morrowset::test
