// The CE notification calls: registration, replacement, reading back, removal and their errors.
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/core/Handles.h"
#include "platform/notify/Database.h"
#include "tests/platform/client/CallsFixture.h"
#include "winbase.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

using NotificationCalls = CallsTest;

bool same_time(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(NotificationCalls, RoundTripKeepsEveryCodeUnit) {
  const std::u16string application = u"\\Program Files\\T\u00F8\u00F8l\\Tool.exe";
  std::u16string odd = u"Gr\u00FC\u00DFe \u65E5\u672C \U0001F600 ";
  odd += char16_t{0xD800};  // a lead surrogate with no trail
  odd += u"x";
  odd += char16_t{0xDC00};  // a trail surrogate with no lead, at the end
  const std::u16string empty;
  struct Row {
    const char* label;
    const std::u16string* arguments;
  };
  const Row rows[] = {
      {"non-ASCII and unpaired surrogates", &odd},
      {"empty arguments stay present", &empty},
      {"absent arguments stay absent", nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CE_NOTIFICATION_TRIGGER t =
        time_trigger(application, row.arguments, wall_time(2031, 2, 28, 23, 59, 58, 999));
    t.dwEvent = 7;
    t.stEndTime = wall_time(2031, 3, 1, 0, 0, 1);
    const HANDLE h = CeSetUserNotificationEx(nullptr, &t, nullptr);
    ASSERT_NE(h, nullptr) << platform::describe_last_error();

    const std::optional<ReadBack> r = read_back(h);
    ASSERT_TRUE(r) << platform::describe_last_error();
    EXPECT_EQ(r->header.hNotification, h);
    EXPECT_EQ(r->header.dwStatus, 0u);
    EXPECT_EQ(r->header.pceun, nullptr);
    EXPECT_EQ(r->trigger.dwSize, sizeof(CE_NOTIFICATION_TRIGGER));
    EXPECT_EQ(r->trigger.dwType, CNT_TIME);
    EXPECT_EQ(r->trigger.dwEvent, 7u);
    EXPECT_TRUE(same_time(r->trigger.stStartTime, t.stStartTime));
    EXPECT_TRUE(same_time(r->trigger.stEndTime, t.stEndTime));
    EXPECT_EQ(r->application, application);
    if (row.arguments == nullptr) {
      EXPECT_FALSE(r->arguments);
    } else {
      ASSERT_TRUE(r->arguments);
      EXPECT_EQ(*r->arguments, *row.arguments);
    }
    EXPECT_TRUE(CeClearUserNotification(h));
  }
}

TEST_F(NotificationCalls, PacksIntoTheCallersBufferWithPointersIntoIt) {
  const std::u16string application = u"\\a.exe";
  const std::u16string arguments = u"xyz";
  CE_NOTIFICATION_TRIGGER t = time_trigger(application, &arguments);
  const HANDLE h = CeSetUserNotificationEx(nullptr, &t, nullptr);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();

  DWORD needed = 12345;
  ASSERT_FALSE(CeGetUserNotification(h, 0, &needed, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  const std::size_t strings = (application.size() + 1 + arguments.size() + 1) * sizeof(WCHAR);
  ASSERT_EQ(needed,
            sizeof(CE_NOTIFICATION_INFO_HEADER) + sizeof(CE_NOTIFICATION_TRIGGER) + strings);

  // One byte short: refused, and not a byte of the buffer written.
  std::vector<BYTE> storage(needed + 64, BYTE{0xAB});
  BYTE* buffer = storage.data();
  DWORD again = 0;
  ASSERT_FALSE(CeGetUserNotification(h, needed - 1, &again, buffer));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(again, needed);
  for (BYTE b : storage) ASSERT_EQ(b, 0xAB);

  ASSERT_TRUE(CeGetUserNotification(h, needed, &again, buffer)) << platform::describe_last_error();
  EXPECT_EQ(again, needed);
  const auto* header = reinterpret_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer);
  const auto* begin = reinterpret_cast<const BYTE*>(buffer);
  const auto inside = [&](const void* p, std::size_t size) {
    const auto* b = static_cast<const BYTE*>(p);
    return b >= begin && b + size <= begin + needed;
  };
  ASSERT_TRUE(inside(header->pcent, sizeof(CE_NOTIFICATION_TRIGGER)));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(header->pcent) % alignof(CE_NOTIFICATION_TRIGGER), 0u);
  const CE_NOTIFICATION_TRIGGER& packed = *header->pcent;
  ASSERT_TRUE(inside(packed.lpszApplication, (application.size() + 1) * sizeof(WCHAR)));
  ASSERT_TRUE(inside(packed.lpszArguments, (arguments.size() + 1) * sizeof(WCHAR)));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(packed.lpszArguments) % alignof(WCHAR), 0u);
  EXPECT_EQ(std::u16string(packed.lpszApplication), application);
  EXPECT_EQ(std::u16string(packed.lpszArguments), arguments);
  // Nothing written past what was asked for.
  for (std::size_t i = needed; i < storage.size(); ++i) ASSERT_EQ(storage[i], 0xAB);
}

TEST_F(NotificationCalls, UnknownHandlesAreRefused) {
  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER t = time_trigger(application, nullptr);
  const HANDLE h = CeSetUserNotificationEx(nullptr, &t, nullptr);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();
  ASSERT_TRUE(CeClearUserNotification(h));

  struct Row {
    const char* label;
    HANDLE handle;
  };
  const Row rows[] = {
      {"cleared", h},
      {"never registered", platform::core::notification_handle(987654)},
      {"not a notification handle", reinterpret_cast<HANDLE>(std::uintptr_t{0x1234})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    BYTE buffer[512];
    DWORD needed = 77;
    SetLastError(0);
    EXPECT_FALSE(CeGetUserNotification(row.handle, sizeof buffer, &needed, buffer));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_FALSE(CeClearUserNotification(row.handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    SetLastError(0);
    EXPECT_EQ(CeSetUserNotificationEx(row.handle, &t, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // None of the refused replacements registered anything.
  EXPECT_TRUE(all_handles().empty());
}

TEST_F(NotificationCalls, HandlesComeInRegistrationOrderAndReplacingKeepsThePlace) {
  const std::u16string application = u"\\a.exe";
  std::vector<std::u16string> arguments = {u"0", u"1", u"2", u"3", u"4"};
  std::vector<HANDLE> registered;
  for (const auto& a : arguments) {
    // Later registrations start earlier: the order is that of registration, not of time.
    CE_NOTIFICATION_TRIGGER t = time_trigger(
        application, &a, wall_time(2030, 1, static_cast<WORD>(20 - registered.size())));
    registered.push_back(CeSetUserNotificationEx(nullptr, &t, nullptr));
    ASSERT_NE(registered.back(), nullptr) << platform::describe_last_error();
  }
  // A fired notification, replaced, is pending again with the new record, in its old place.
  // Claimed and not yet confirmed, it already reads as signalled.
  platform::notify::Database* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  ASSERT_TRUE(
      db->claim(platform::core::notification_key(registered[1]), platform::core::HostTime{}));
  EXPECT_EQ(read_back(registered[1])->header.dwStatus, CNS_SIGNALLED);
  const std::u16string replacement = u"one again";
  const std::u16string other = u"\\b.exe";
  CE_NOTIFICATION_TRIGGER t = time_trigger(other, &replacement, wall_time(2040, 12, 31, 1, 2, 3));
  EXPECT_EQ(CeSetUserNotificationEx(registered[1], &t, nullptr), registered[1]);
  const std::optional<ReadBack> r = read_back(registered[1]);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->header.dwStatus, 0u);
  EXPECT_EQ(r->application, other);
  EXPECT_EQ(r->arguments, replacement);
  EXPECT_TRUE(same_time(r->trigger.stStartTime, t.stStartTime));

  EXPECT_EQ(all_handles(), registered);

  // Asked for fewer than there are: the first ones, the total, and the rest of the array untouched.
  HANDLE two[3] = {nullptr, nullptr, reinterpret_cast<HANDLE>(std::uintptr_t{42})};
  DWORD needed = 0;
  ASSERT_TRUE(CeGetUserNotificationHandles(two, 2, &needed));
  EXPECT_EQ(needed, 5u);
  EXPECT_EQ(two[0], registered[0]);
  EXPECT_EQ(two[1], registered[1]);
  EXPECT_EQ(two[2], reinterpret_cast<HANDLE>(std::uintptr_t{42}));
}

// Listings and the reads after them, with a second connection that changes what was listed.
class ListedReads : public CallsTest {
 protected:
  const std::u16string m_application = u"\\a.exe";
  const std::u16string m_after = u"after";

  // Registers one notification for each of `arguments`, in order; their handles.
  std::vector<HANDLE> register_each(const std::vector<std::u16string>& arguments) {
    std::vector<HANDLE> registered;
    for (const std::u16string& a : arguments) {
      CE_NOTIFICATION_TRIGGER t = time_trigger(m_application, &a, wall_time(2030, 1, 2));
      registered.push_back(CeSetUserNotificationEx(nullptr, &t, nullptr));
      EXPECT_NE(registered.back(), nullptr) << platform::describe_last_error();
    }
    return registered;
  }
  // Gives the notification m_after as its arguments through another connection.
  bool change_elsewhere(HANDLE h) {
    if (!m_other) m_other = platform::notify::Database::open(m_device.path());
    if (!m_other) return false;
    platform::notify::Notification changed;
    changed.type = CNT_TIME;
    changed.application = m_application;
    changed.arguments = m_after;
    changed.start = wall_time(2031, 1, 2);
    return m_other->replace(platform::core::notification_key(h), changed);
  }

 private:
  std::unique_ptr<platform::notify::Database> m_other;
};

// A listing and the reads that follow it are one snapshot: a change another connection makes
// meanwhile is seen from the second read on, and a change this process makes at once.
TEST_F(ListedReads, ReadsAfterAListingSeeItsSnapshotOnce) {
  const std::u16string before = u"before";
  const std::u16string& after = m_after;
  const std::u16string& application = m_application;
  const std::vector<HANDLE> registered = register_each({before, before, before});
  EXPECT_EQ(all_handles(), registered);

  ASSERT_TRUE(change_elsewhere(registered[0])) << platform::describe_last_error();
  EXPECT_EQ(read_back(registered[0])->arguments, before) << "as listed";
  EXPECT_EQ(read_back(registered[0])->arguments, after) << "read again: as it is now";

  ASSERT_TRUE(CeClearUserNotification(registered[1]));
  EXPECT_FALSE(read_back(registered[1])) << "removed here, so not served from the listing";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CE_NOTIFICATION_TRIGGER t = time_trigger(application, &after, wall_time(2031, 1, 2));
  ASSERT_EQ(CeSetUserNotificationEx(registered[2], &t, nullptr), registered[2]);
  EXPECT_EQ(read_back(registered[2])->arguments, after) << "replaced here";
}

// Past the first page the records are read a page at a time as a pass in the listing's order
// reaches them: a change another connection makes after the page was read is seen on the
// second read, and every record comes back whole and in its place.
TEST_F(ListedReads, APassPastThePageReadsTheNextPageAtOnce) {
  std::vector<std::u16string> arguments;
  for (int i = 0; i < 300; ++i) {
    arguments.push_back(u"n" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                        std::u16string(static_cast<std::size_t>(i / 26), u'x'));
  }
  const std::vector<HANDLE> registered = register_each(arguments);
  ASSERT_EQ(all_handles(), registered);
  for (std::size_t i = 0; i < registered.size(); ++i) {
    SCOPED_TRACE(i);
    const std::optional<ReadBack> r = read_back(registered[i]);
    ASSERT_TRUE(r) << platform::describe_last_error();
    EXPECT_EQ(r->arguments, arguments[i]);
    // Once the second page is read (at 256), the last is changed: its page already holds it.
    if (i == 256) {
      ASSERT_TRUE(change_elsewhere(registered.back()));
    }
  }
  EXPECT_EQ(read_back(registered.back())->arguments, m_after) << "read again: as it is now";
}

TEST_F(NotificationCalls, HandlesAreNeverReused) {
  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER t = time_trigger(application, nullptr);
  std::vector<HANDLE> seen;
  for (int round = 0; round < 3; ++round) {
    const HANDLE a = CeSetUserNotificationEx(nullptr, &t, nullptr);
    const HANDLE b = CeSetUserNotificationEx(nullptr, &t, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (HANDLE old : seen) {
      EXPECT_NE(a, old);
      EXPECT_NE(b, old);
    }
    seen.push_back(a);
    seen.push_back(b);
    // Removing the newest one is what would let a plain rowid hand out its number again.
    ASSERT_TRUE(CeClearUserNotification(b));
    ASSERT_TRUE(CeClearUserNotification(a));
  }
  // The same holds for a new connection to the same file.
  platform::notify::reset_shared();
  const HANDLE later = CeSetUserNotificationEx(nullptr, &t, nullptr);
  for (HANDLE old : seen) EXPECT_NE(later, old);
}

const std::u16string kEmptyText;

TEST_F(NotificationCalls, InvalidRecordsAreRefusedAndRegisterNothing) {
  const std::u16string application = u"\\a.exe";
  using T = CE_NOTIFICATION_TRIGGER;
  struct Row {
    const char* label;
    void (*change)(T&);
    bool null_record = false;
  };
  const Row rows[] = {
      {"no record", nullptr, true},
      // 52 is the record's size on a 32-bit device, not here.
      {"32-bit size", [](T& t) { t.dwSize = 52; }},
      {"size 0", [](T& t) { t.dwSize = 0; }},
      {"type 0", [](T& t) { t.dwType = 0; }},
      {"type 5", [](T& t) { t.dwType = 5; }},
      {"no application", [](T& t) { t.lpszApplication = nullptr; }},
      {"empty application",
       [](T& t) { t.lpszApplication = const_cast<WCHAR*>(kEmptyText.c_str()); }},
      {"zero start time", [](T& t) { t.stStartTime = {}; }},
      {"30 February", [](T& t) { t.stStartTime = wall_time(2030, 2, 30); }},
      {"hour 24", [](T& t) { t.stStartTime.wHour = 24; }},
      {"period without a valid start",
       [](T& t) {
         t.dwType = CNT_PERIOD;
         t.stStartTime.wMonth = 13;
       }},
      {"end time month 13",
       [](T& t) {
         t.stEndTime = wall_time(2030, 1, 1);
         t.stEndTime.wMonth = 13;
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CE_NOTIFICATION_TRIGGER t = time_trigger(application, nullptr);
    if (row.change != nullptr) row.change(t);
    SetLastError(0);
    EXPECT_EQ(CeSetUserNotificationEx(nullptr, row.null_record ? nullptr : &t, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(platform::last_error_detail().empty());
  }
  EXPECT_TRUE(all_handles().empty());

  // An event notification needs no start time; the user-notification record is ignored.
  CE_NOTIFICATION_TRIGGER event = time_trigger(application, nullptr);
  event.dwType = CNT_EVENT;
  event.dwEvent = 3;
  event.stStartTime = {};
  CE_USER_NOTIFICATION user{};
  const HANDLE h = CeSetUserNotificationEx(nullptr, &event, &user);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();
  EXPECT_EQ(read_back(h)->trigger.dwType, CNT_EVENT);
}

// The platform's limits (a path of 259 characters, a command line of 32,767 code units) hold at
// registration, so nothing is stored that could only fail at its start time.
TEST_F(NotificationCalls, LimitsAreRefusedAtRegistration) {
  struct Row {
    const char* label;
    std::u16string application;
    std::optional<std::u16string> arguments;
    bool accepted;
  };
  const std::u16string root = u"\\";
  const Row rows[] = {
      {"application of 259", root + std::u16string(258, u'a'), std::nullopt, true},
      {"application of 260", root + std::u16string(259, u'a'), std::nullopt, false},
      {"arguments of 32767", u"\\a.exe", std::u16string(32'767, u'x'), true},
      {"arguments of 32768", u"\\a.exe", std::u16string(32'768, u'x'), false},
      {"10 MB of arguments", u"\\a.exe", std::u16string(5'000'000, u'x'), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::size_t before = all_handles().size();
    CE_NOTIFICATION_TRIGGER t =
        time_trigger(row.application, row.arguments ? &*row.arguments : nullptr);
    SetLastError(0);
    const HANDLE h = CeSetUserNotificationEx(nullptr, &t, nullptr);
    if (row.accepted) {
      ASSERT_NE(h, nullptr) << platform::describe_last_error();
      const auto stored = platform::notify::shared()->get(platform::core::notification_key(h));
      ASSERT_TRUE(stored) << platform::describe_last_error();
      EXPECT_EQ(stored->application, row.application);
      if (row.arguments) {
        EXPECT_EQ(stored->arguments, *row.arguments);
      }
      EXPECT_EQ(all_handles().size(), before + 1);
    } else {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      EXPECT_EQ(all_handles().size(), before);
      // Replacing is registering too.
      const std::u16string fine = u"\\a.exe";
      CE_NOTIFICATION_TRIGGER good = time_trigger(fine, nullptr);
      const HANDLE existing = CeSetUserNotificationEx(nullptr, &good, nullptr);
      ASSERT_NE(existing, nullptr);
      EXPECT_EQ(CeSetUserNotificationEx(existing, &t, nullptr), nullptr);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
      EXPECT_EQ(read_back(existing)->application, fine);
    }
  }
}

TEST_F(NotificationCalls, HandleArrayNeedsItsCountWord) {
  DWORD needed = 9;
  ASSERT_TRUE(CeGetUserNotificationHandles(nullptr, 0, &needed));
  EXPECT_EQ(needed, 0u);
  HANDLE one[1];
  EXPECT_FALSE(CeGetUserNotificationHandles(one, 1, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(CeGetUserNotificationHandles(nullptr, 1, &needed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace morrowset::test
