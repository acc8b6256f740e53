// The store tests' device fixture.
#include "tests/store/StoreFixture.h"

#include <sys/stat.h>

#include "platform/core/Handles.h"
#include "platform/notify/Database.h"
#include "store/ModulePath.h"
#include "tests/support/Triggers.h"

namespace morrowset::test {

// Registers, fires and reads back notifications through the device's calls and the process's
// shared database connection. A handle from Add is what MarkFired takes, and All shows the outcome
// as copies. TearDown restores the device after each test, so one that stops between BreakDevice
// and RestoreDevice still ends with a usable folder.
void StoreTest::TearDown() { RestoreDevice(); }

std::u16string StoreTest::OwnPath() {
  WCHAR path[STORE_PATH_SIZE] = {};
  GetModuleFileNameW(nullptr, path, STORE_PATH_SIZE);
  return path;
}

std::u16string StoreTest::OwnName() {
  const std::u16string path = OwnPath();
  // The leading :: picks the global function; unqualified, the name would find this member, which
  // takes no argument.
  return ::OwnName(path.c_str());
}

// m_clock's initializer calls this during construction, so m_monday has to stay declared before
// m_clock.
SYSTEMTIME StoreTest::OnDay(int days, WORD hour, WORD minute, WORD second) const {
  return day_after(m_monday, days, hour, minute, second);
}

HANDLE StoreTest::Add(const std::u16string& application, const std::u16string& arguments,
                      const SYSTEMTIME& start, DWORD type) {
  return register_notification(application, &arguments, start, type);
}

void StoreTest::MarkFired(HANDLE notification) {
  platform::notify::Database* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  const std::int64_t key = platform::core::notification_key(notification);
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_TRUE(db->claim(key, platform::core::HostTime{}));
  ASSERT_TRUE(db->confirm(key));
}

std::vector<Stored> StoreTest::All() {
  std::vector<Stored> result;
  DWORD count = 0;
  std::vector<HANDLE> handles(1024);
  if (!CeGetUserNotificationHandles(handles.data(), static_cast<DWORD>(handles.size()), &count)) {
    ADD_FAILURE() << "cannot list notifications, error " << GetLastError();
    return result;
  }
  std::vector<BYTE> buffer(1 << 20);
  for (DWORD i = 0; i < count && i < handles.size(); ++i) {
    DWORD needed = 0;
    if (!CeGetUserNotification(handles[i], static_cast<DWORD>(buffer.size()), &needed,
                               buffer.data())) {
      ADD_FAILURE() << "cannot read a notification, error " << GetLastError();
      continue;
    }
    const auto* header = reinterpret_cast<const CE_NOTIFICATION_INFO_HEADER*>(buffer.data());
    const CE_NOTIFICATION_TRIGGER* t = header->pcent;
    // Stored makes its own copies of the strings, as the next read overwrites the buffer they lie
    // in.
    result.push_back(Stored{header->hNotification, header->dwStatus, t->dwType, t->dwEvent,
                            t->lpszApplication, t->lpszArguments, t->stStartTime, t->stEndTime});
  }
  return result;
}

void StoreTest::BreakDevice() {
  platform::notify::reset_shared();
  ASSERT_EQ(::chmod(m_device.path().c_str(), 0777), 0);
}

void StoreTest::RestoreDevice() {
  ::chmod(m_device.path().c_str(), 0700);
  // Dropped after the mode is back, so the next call connects to a folder it can use.
  platform::notify::reset_shared();
}

}  // namespace morrowset::test
