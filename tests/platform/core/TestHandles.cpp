// The handle table, notification handles, CloseHandle, WaitForSingleObject and Sleep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/core/Handles.h"
#include "windows.h"

namespace {

namespace core = platform::core;

// What a Recorder leaves behind. It is separate from the object because the handle table owns and
// destroys that object, and the test still has to look afterwards. waited_for is empty both before
// the first wait and after an unlimited one.
struct Record {
  bool destroyed = false;
  std::optional<std::chrono::milliseconds> waited_for;
};

class Recorder : public core::Object {
 public:
  // Keeps a reference, so the Record must outlive the handle: the destructor writes to it.
  explicit Recorder(Record& record) : m_record(record) {}
  ~Recorder() override { m_record.destroyed = true; }
  // Returns at once without blocking, so a test can pass INFINITE and not hang.
  DWORD wait(std::optional<std::chrono::milliseconds> limit) override {
    m_record.waited_for = limit;
    return WAIT_TIMEOUT;
  }

 private:
  Record& m_record;
};

TEST(Handles, TableHandlesAreSmallMultiplesOfFourAndNeverNotifications) {
  Record a_record, b_record;
  HANDLE a = core::insert(std::make_unique<Recorder>(a_record));
  HANDLE b = core::insert(std::make_unique<Recorder>(b_record));
  for (HANDLE h : {a, b}) {
    const auto value = reinterpret_cast<std::uintptr_t>(h);
    EXPECT_GE(value, 4u);
    EXPECT_EQ(value % 4, 0u);
    EXPECT_LT(value, core::kNotificationBase);
    // Key 0 means that the handle is not a notification.
    EXPECT_EQ(core::notification_key(h), 0);
  }
  EXPECT_NE(a, b);
  EXPECT_TRUE(CloseHandle(a));
  EXPECT_TRUE(CloseHandle(b));
}

TEST(Handles, CloseDestroysOnceAndThenTheHandleIsUnknown) {
  Record record;
  HANDLE h = core::insert(std::make_unique<Recorder>(record));
  EXPECT_EQ(WaitForSingleObject(h, 1234), WAIT_TIMEOUT);
  // The finite wait comes first on purpose. It fills waited_for, so finding it empty after the
  // INFINITE wait proves that the second call wrote it.
  EXPECT_EQ(record.waited_for, std::chrono::milliseconds{1234});
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_TIMEOUT);
  EXPECT_EQ(record.waited_for, std::nullopt) << "INFINITE is no limit";

  EXPECT_TRUE(CloseHandle(h));
  // Destruction happens inside CloseHandle, not later: insert took over the only unique_ptr.
  EXPECT_TRUE(record.destroyed);
  SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(core::find(h), nullptr);

  // A new object does not take over the closed handle's value.
  Record next_record;
  HANDLE next = core::insert(std::make_unique<Recorder>(next_record));
  EXPECT_NE(next, h);
  EXPECT_TRUE(CloseHandle(next));
}

// A plain core::Object has no wait of its own. The failure must come at once even with INFINITE,
// otherwise this test would never end.
TEST(Handles, AnObjectThatCannotBeWaitedOnFails) {
  HANDLE h = core::insert(std::make_unique<core::Object>());
  SetLastError(ERROR_SUCCESS);
  EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_TRUE(CloseHandle(h));
}

TEST(Handles, NotificationHandlesCarryTheirKey) {
  // The last two keys do not fit in 32 bits, so a handle that kept only the low half would fail
  // here.
  for (std::int64_t key : {std::int64_t{1}, std::int64_t{42}, std::int64_t{1} << 40, INT64_MAX}) {
    SCOPED_TRACE(key);
    HANDLE h = core::notification_handle(key);
    EXPECT_EQ(core::notification_key(h), key);
    // Closing one releases nothing and always succeeds, even twice.
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_TRUE(CloseHandle(h));
  }
  // Key 0 has no handle, which leaves 0 free as the answer for "not a notification". The base
  // value itself also reads as 0.
  EXPECT_EQ(core::notification_handle(0), nullptr);
  EXPECT_EQ(core::notification_key(nullptr), 0);
  EXPECT_EQ(core::notification_key(reinterpret_cast<HANDLE>(core::kNotificationBase)), 0);
}

TEST(Handles, UnknownHandlesFail) {
  // Null, a multiple of four that no insert here has returned, and a value that is not a multiple
  // of four.
  for (HANDLE h : {static_cast<HANDLE>(nullptr), reinterpret_cast<HANDLE>(std::uintptr_t{0x7FF0}),
                   reinterpret_cast<HANDLE>(std::uintptr_t{3})}) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

// Empty but needed: the default action of SIGALRM ends the process, and an ignored signal would
// not interrupt the sleep.
void on_alarm(int) {}

// Rounding down cannot make a full sleep look short: from 10.9 ms to 160.9 ms reads as 160 - 10,
// still 150.
std::int64_t monotonic_ms() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

TEST(Sleep, SignalsDoNotCutItShort) {
  struct sigaction action {};
  action.sa_handler = on_alarm;  // without SA_RESTART, so the sleep sees EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
  // The first pair is the repeat interval and the second the first expiry, in seconds and
  // microseconds. About fifteen signals arrive during the sleep.
  itimerval every_10ms{{0, 10'000}, {0, 10'000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_10ms, nullptr), 0);

  const std::int64_t start = monotonic_ms();
  Sleep(150);
  const std::int64_t elapsed = monotonic_ms() - start;

  itimerval off{};
  // The timer stops before the old handler returns. In the other order, a late SIGALRM could meet
  // the default action and end the test program.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &previous, nullptr);
  // Only a lower bound: on a loaded machine the sleep may last longer, never shorter.
  EXPECT_GE(elapsed, 150);
}

}  // namespace
