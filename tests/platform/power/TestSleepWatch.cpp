// SleepWatch against a fake logind: resumes counted through a poll loop, and what is not one.
#include <gtest/gtest.h>
#include <poll.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/core/Error.h"
#include "platform/power/SleepWatch.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/FakeLogind.h"
#include "winerror.h"

namespace {

using platform::power::SleepWatch;

// Polls the watch as the service's loop does until `wanted` resumes have been counted or the
// limit (a bound for a lost signal) has passed; the count.
int CountResumes(SleepWatch& watch, int wanted,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  int resumes = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (resumes < wanted && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{watch.fd(), watch.events(), 0};
    const auto timeout = watch.timeout().value_or(std::chrono::milliseconds{100});
    (void)poll(&ready, 1, static_cast<int>(std::min<std::int64_t>(timeout.count(), 100)));
    const int handled = watch.process();
    EXPECT_GE(handled, 0) << platform::describe_last_error();
    if (handled < 0) break;
    resumes += handled;
  }
  return resumes;
}

TEST(SleepWatch, CountsLogindsResumesOnly) {
  morrowset::test::FakeLogind logind;
  MORROWSET_SKIP_WITHOUT(logind);
  std::unique_ptr<SleepWatch> watch = SleepWatch::open();
  ASSERT_NE(watch, nullptr) << platform::describe_last_error();
  EXPECT_GE(watch->fd(), 0);
  EXPECT_EQ(watch->process(), 0);  // nothing yet

  // Going down is no resume; the same signal from anyone but logind is not one either. The
  // stranger's signal is sent first, so it has been seen by the time logind's resume is.
  logind.emit_prepare_for_sleep(true);
  ASSERT_GE(sd_bus_emit_signal(logind.bus(), "/org/freedesktop/login1",
                               "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 0),
            0);
  logind.emit_prepare_for_sleep(false);
  EXPECT_EQ(CountResumes(*watch, 1), 1);
  // Two resumes in a row are two.
  logind.emit_prepare_for_sleep(false);
  logind.emit_prepare_for_sleep(false);
  EXPECT_EQ(CountResumes(*watch, 2), 2);
  // Nothing more comes.
  EXPECT_EQ(CountResumes(*watch, 1, std::chrono::milliseconds(300)), 0);
}

TEST(SleepWatch, ALostBusIsAnErrorTheServiceSees) {
  morrowset::test::FakeLogind logind;
  MORROWSET_SKIP_WITHOUT(logind);
  std::unique_ptr<SleepWatch> watch = SleepWatch::open();
  ASSERT_NE(watch, nullptr) << platform::describe_last_error();
  logind.stop();
  // The hang-up wakes the poll; processing it reports the loss instead of waiting for ever.
  int handled = 0;
  for (int i = 0; i < 100 && handled >= 0; ++i) {
    pollfd ready{watch->fd(), watch->events(), 0};
    (void)poll(&ready, 1, 100);
    SetLastError(ERROR_SUCCESS);
    handled = watch->process();
  }
  EXPECT_EQ(handled, -1);
  EXPECT_NE(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_NE(platform::last_error_detail().find("lost"), std::string::npos)
      << platform::last_error_detail();
}

TEST(SleepWatch, NoBusOrNoLogindIsAnErrorNotASilentWatch) {
  {
    SCOPED_TRACE("no system bus");
    const morrowset::test::EnvGuard nowhere("DBUS_SYSTEM_BUS_ADDRESS",
                                            "unix:path=/nonexistent/morrowset/bus");
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SleepWatch::open(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_NE(platform::last_error_detail().find("system bus"), std::string::npos)
        << platform::last_error_detail();
  }
  {
    SCOPED_TRACE("a bus without logind");
    morrowset::test::FakeLogind bus(morrowset::test::FakeLogind::Logind::Absent);
    MORROWSET_SKIP_WITHOUT(bus);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(SleepWatch::open(), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_NE(platform::last_error_detail().find("logind"), std::string::npos)
        << platform::last_error_detail();
  }
}

}  // namespace
