// The service as its systemd user unit runs it: readiness told on the notify socket, a refusal
// the unit ends cleanly on, and where a started program's output and exit status go.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "device/service/ProgramOutput.h"
#include "device/service/Service.h"
#include "platform/core/Handles.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/Dates.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Files.h"
#include "tests/support/ManagerSockets.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

class ServiceUnit : public ::testing::Test {
 protected:
  ServiceUnit() { platform::notify::install_device_clock(); }

  // A script in the device folder that writes a line on each stream and ends with `code`.
  std::u16string write_talker(int code) const {
    const fs::path script = m_device.path() / "talker";
    std::ofstream(script) << "#!/bin/sh\necho \"out $1\"\necho \"err $1\" >&2\nexit " << code
                          << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return device_path(script);
  }

  TempDevice m_device;
};

TEST_F(ServiceUnit, SaysReadyOnTheNotifySocketOnceItServes) {
  NotifySocket manager;
  const EnvGuard socket("NOTIFY_SOCKET", manager.address().c_str());
  ForegroundService service;
  ASSERT_TRUE(service.ready());
  ASSERT_TRUE(manager.wait_for("READY=1")) << service.said();
  const std::vector<std::string> said = manager.datagrams();
  EXPECT_EQ(said[0], "READY=1\nSTATUS=serving " + m_device.path().string());
  // Its start, and so the recovery of earlier claims that comes with it, was done before.
  EXPECT_EQ(log_fields("service").size(), 1u);
}

// Mended: a second service exited 1 when one already served the folder, which the unit
// restarted until its start limit.
TEST_F(ServiceUnit, ASecondServiceUnderAManagerEndsCleanlyAndSaysWhy) {
  ForegroundService first;
  ASSERT_TRUE(first.ready());
  NotifySocket manager;
  const EnvGuard socket("NOTIFY_SOCKET", manager.address().c_str());
  const ProgramResult second = run_tool({"serve"});
  EXPECT_EQ(second.status, device::service::kAnotherServiceServes) << second.err;
  const std::vector<std::string> said = manager.datagrams();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].rfind("READY=1\nSTATUS=a service already runs for " +
                              m_device.path().string(),
                          0),
            0u)
      << said[0];
  EXPECT_EQ(said[1], "BARRIER=1") << "it waited for the manager to read it before it ended";
  EXPECT_EQ(service_pid(m_device.path()) > 0, true) << "the first one serves on";
}

// Mended: a started program's stdout was thrown away and its stderr went into service.err;
// its own exit status was recorded nowhere.
TEST_F(ServiceUnit, AProgramsOutputGoesToTheRunLogAndItsEndToTheEventLog) {
  const std::u16string talker = write_talker(3);
  const std::u16string argument = u"first";
  const SYSTEMTIME start = device_time_in(2);
  // Registering starts the service in the background, its stderr in service.err.
  const HANDLE h = register_notification(talker, &argument, start);
  ASSERT_TRUE(wait_for_log("exit", 1)) << run_tool({"log"}).out;

  const std::string handle = std::to_string(handle_number(h));
  const std::string run_log = read_file(m_device.path() / device::service::kRunLogName);
  EXPECT_EQ(run_log, "== " + wall_text(start) + " handle " + handle + ": " +
                         (m_device.path() / "talker").string() + " first\nout first\nerr first\n");
  EXPECT_EQ(read_file(m_device.path() / "service.err").find("first"), std::string::npos);
  const std::string exit = log_fields("exit")[0];
  EXPECT_NE(exit.find("\"handle\":" + handle), std::string::npos) << exit;
  EXPECT_NE(exit.find("\"status\":{\"code\":3}"), std::string::npos) << exit;
  EXPECT_NE(exit.find("\"duration_ms\":"), std::string::npos) << exit;
}

TEST_F(ServiceUnit, UnderTheJournalEachProgramHasTwoStreamsNamingItsNotification) {
  JournalSocket journal;
  device::service::ProgramOutput output(m_device.path(), true, journal.path());
  platform::notify::Notification n;
  n.key = 7;
  {
    const device::service::ProgramOutput::Streams streams = output.open(n, "/bin/true");
    ASSERT_TRUE(streams.out && streams.err);
    ASSERT_EQ(::write(streams.out.get(), "said\n", 5), 5);
    ASSERT_EQ(::write(streams.err.get(), "failed\n", 7), 7);
  }
  ASSERT_TRUE(journal.wait_for_closed(2));
  const std::string id = std::string(device::service::kJournalIdentifierPrefix) +
                         std::to_string(handle_number(platform::core::notification_handle(7)));
  EXPECT_EQ(journal.streams(), (std::vector<std::string>{id + "\n\n6\n0\n0\n0\n0\nsaid\n",
                                                         id + "\n\n3\n0\n0\n0\n0\nfailed\n"}));
  EXPECT_FALSE(fs::exists(m_device.path() / device::service::kRunLogName));

  // A journal that cannot be reached: the output is discarded, never sent elsewhere.
  device::service::ProgramOutput gone(m_device.path(), true, m_device.path() / "no-journal");
  const device::service::ProgramOutput::Streams streams = gone.open(n, "/bin/true");
  ASSERT_TRUE(streams.out && streams.err);
  EXPECT_EQ(fs::read_symlink("/proc/self/fd/" + std::to_string(streams.out.get())), "/dev/null");
}

TEST_F(ServiceUnit, TheRunLogIsKeptToTwoBoundedFilesAndNeverFollowsALink) {
  device::service::ProgramOutput output(m_device.path(), false);
  platform::notify::Notification n;
  n.key = 1;
  const fs::path log = m_device.path() / device::service::kRunLogName;
  std::ofstream(log) << std::string(device::service::kRunLogLimit, 'x');
  (void)output.open(n, "/bin/true");
  EXPECT_EQ(fs::file_size(m_device.path() / (std::string(device::service::kRunLogName) + ".1")),
            static_cast<std::uintmax_t>(device::service::kRunLogLimit));
  EXPECT_LT(fs::file_size(log), 200u) << "a fresh file with the start's line";

  fs::remove(log);
  std::ofstream(m_device.path() / "elsewhere") << "kept\n";
  fs::create_symlink(m_device.path() / "elsewhere", log);
  const device::service::ProgramOutput::Streams streams = output.open(n, "/bin/true");
  EXPECT_EQ(fs::read_symlink("/proc/self/fd/" + std::to_string(streams.out.get())), "/dev/null");
  EXPECT_EQ(read_file(m_device.path() / "elsewhere"), "kept\n");
}

}  // namespace
}  // namespace morrowset::test
