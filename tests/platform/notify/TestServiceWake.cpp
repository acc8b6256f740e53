// Waking the service: a datagram to a running one, the device tool's `start` when none runs.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/Error.h"
#include "platform/host/ServiceLock.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "tests/platform/notify/NotifyFixture.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;

// Stands in for a running service: holds the folder's lock and, if asked, reads its socket.
class FakeService {
 public:
  FakeService(const fs::path& folder, bool listening) {
    // The lock and pid come before the socket. With `listening` false the constructor stops
    // between the two, which is the state of a service that is still starting: lock held, m_socket
    // left at -1.
    m_lock = ::open((folder / platform::notify::kServiceLockName).c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A flock belongs to the open file description, so a second open of this file conflicts with
    // it even inside this process. LOCK_NB turns a lock that is already held into a failed
    // expectation instead of a hang.
    EXPECT_EQ(::flock(m_lock, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(::write(m_lock, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
    if (!listening) return;
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder / platform::notify::kServiceSocketName).string();
    int folder_fd = -1;
    // sun_path must hold the terminating NUL too, so a path exactly as long as the array already
    // counts as too long. With Linux's 108 bytes, 107 characters fit and 108 take the detour.
    if (path.size() >= sizeof address.sun_path) {
      // Too long for an address: named through a descriptor for the folder instead.
      folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      path =
          "/proc/self/fd/" + std::to_string(folder_fd) + "/" + platform::notify::kServiceSocketName;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The descriptor is needed only while bind resolves the path. The socket file itself lies in
    // the folder and stays reachable by its own name.
    if (folder_fd >= 0) ::close(folder_fd);
  }
  ~FakeService() {
    // Closing the lock's descriptor below is what releases the flock, so the folder counts as
    // having a service for exactly as long as this object lives.
    if (m_socket >= 0) ::close(m_socket);
    ::close(m_lock);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Datagrams waiting to be read, read now.
  int wakeups() {
    // Each recv takes one whole datagram: whatever exceeds the single byte is dropped, and an
    // empty datagram returns 0, which still counts. The loop ends on the error for an empty queue.
    // Since the queue is drained, each call counts only what arrived after the previous one.
    int count = 0;
    char byte = 0;
    while (::recv(m_socket, &byte, 1, MSG_DONTWAIT) >= 0) ++count;
    return count;
  }

 private:
  int m_lock = -1;
  int m_socket = -1;
};

// A stand-in device tool: records its arguments and MORROWSET_DEVICE, then exits with `status`.
fs::path write_tool(const fs::path& folder, int status) {
  const fs::path tool = folder / "tool";
  const fs::path record = folder / "tool.record";
  // The stream is a temporary, so the script is flushed and closed at the end of this statement; a
  // file still open for writing could not be executed. The script appends, so a second run would
  // show as a second line.
  std::ofstream(tool) << "#!/bin/sh\necho \"$@ $MORROWSET_DEVICE\" >> '" << record.string()
                      << "'\nexit " << status << "\n";
  ::chmod(tool.c_str(), 0700);
  return tool;
}

std::string recorded(const fs::path& folder) {
  // When the tool never ran there is no file, the stream fails to open and the result is an empty
  // string. The tests use "" as proof that no tool was started.
  std::ifstream in(folder / "tool.record");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool logged(const char* kind) {
  platform::notify::Database* db = platform::notify::shared();
  // No database, or a log that cannot be read, gives the same false as a kind that is absent.
  if (db == nullptr) return false;
  for (const auto& r : db->log_after(0).value_or(std::vector<platform::notify::LogRecord>{})) {
    if (r.kind == kind) return true;
  }
  return false;
}

using ServiceWake = NotifyTest;

TEST_F(ServiceWake, EveryChangeSendsARunningServiceOneDatagram) {
  // Were the tool run, the record would show it.
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  FakeService service(m_device.path(), true);

  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, nullptr);
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();
  // This count also empties the queue, so each expectation below sees only the datagrams of the
  // one change before it.
  EXPECT_EQ(service.wakeups(), 1);
  ASSERT_EQ(CeSetUserNotificationEx(h, &trigger, nullptr), h);
  EXPECT_EQ(service.wakeups(), 1);
  ASSERT_TRUE(CeClearUserNotification(h));
  EXPECT_EQ(service.wakeups(), 1);
  // The product is 36,000,000,000, beyond a 32-bit int, hence the LL on the first factor.
  ASSERT_TRUE(platform::notify::shared()->set_clock_offset(3600LL * 10'000'000));
  EXPECT_EQ(service.wakeups(), 1);

  // Reads, log writes, power changes and failed changes wake nothing.
  EXPECT_TRUE(all_handles().empty());
  ASSERT_TRUE(platform::notify::shared()->log("test", "{}"));
  ASSERT_TRUE(platform::notify::shared()->set_power_state(platform::notify::PowerState::suspended));
  // The handle was cleared above, so this second clear is the failed change. The count that
  // follows covers all four calls of this group at once.
  EXPECT_FALSE(CeClearUserNotification(h));
  EXPECT_EQ(service.wakeups(), 0);
  EXPECT_EQ(recorded(m_device.path()), "");
}

TEST_F(ServiceWake, ReachesASocketWhosePathIsTooLongForAnAddress) {
  // One component of 120 characters exceeds sun_path whatever the length of the temp folder, yet
  // stays below the 255 a file name may have.
  const fs::path folder = m_device.path() / std::string(120, 'd');
  EnvGuard d("MORROWSET_DEVICE", folder.c_str());
  // This has to come before the fake service, which opens its lock file inside the folder and does
  // not create the folder itself.
  ASSERT_TRUE(platform::notify::directory()) << platform::describe_last_error();
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  FakeService service(folder, true);
  EXPECT_TRUE(platform::notify::wake_service()) << platform::describe_last_error();
  EXPECT_EQ(service.wakeups(), 1);
  EXPECT_EQ(recorded(m_device.path()), "");
}

TEST_F(ServiceWake, AStartingServiceIsLeftToReadTheDatabase) {
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  // It holds the lock but has no socket yet: it reads the database once it has one.
  FakeService service(m_device.path(), false);
  // The held lock alone makes this a success: no datagram can be delivered, and the tool must not
  // be run for a second service.
  EXPECT_TRUE(platform::notify::wake_service()) << platform::describe_last_error();
  EXPECT_EQ(recorded(m_device.path()), "");
}

TEST_F(ServiceWake, WithoutAServiceTheToolStartsOneForThisFolder) {
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  EXPECT_TRUE(platform::notify::wake_service()) << platform::describe_last_error();
  // The record holds the argument, a space and the MORROWSET_DEVICE the tool inherited. Comparing
  // the whole text also proves that it ran exactly once.
  EXPECT_EQ(recorded(m_device.path()), "start " + m_device.path().string() + "\n");
}

TEST_F(ServiceWake, WithoutAToolNamedTheOneBesideThisProgramStartsTheService) {
  // The build puts the device tool beside every program, this test among them.
  EnvGuard t("MORROWSET_DEVICE_TOOL", nullptr);
  EXPECT_TRUE(platform::notify::wake_service()) << platform::describe_last_error();
  // The lock is probed straight away, without waiting, so the service must already hold it when
  // wake_service returns.
  const auto lock =
      platform::host::probe_service_lock(m_device.path() / platform::notify::kServiceLockName);
  ASSERT_TRUE(lock) << platform::describe_last_error();
  EXPECT_TRUE(lock->held) << "no service runs for the folder";
  // A real process runs here, so it is stopped before the fixture removes the folder beneath it.
  EXPECT_TRUE(m_device.stop_service());
}

TEST_F(ServiceWake, AFailedStartIsLoggedAndTheChangeStands) {
  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, nullptr);
  // Registered before the failing tool is set: with that tool in place the registration itself
  // would be refused, leaving nothing to clear.
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();

  const fs::path tool = write_tool(m_device.path(), 3);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  SetLastError(0);
  EXPECT_FALSE(platform::notify::wake_service());
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_NE(platform::last_error_detail().find("exited with status 3"), std::string::npos)
      << platform::last_error_detail();

  // A removal needs no service to fire anything: it stands, and the failed start is logged.
  EXPECT_TRUE(CeClearUserNotification(h)) << platform::describe_last_error();
  EXPECT_TRUE(all_handles().empty());
  EXPECT_TRUE(logged("wake-failed"));
}

TEST_F(ServiceWake, ARegistrationNoServiceCouldFireIsRefusedAndChangesNothing) {
  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, nullptr);
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();
  // Joins the kinds of all records in order, so one extra record changes the string.
  const auto kinds = [] {
    std::string all;
    const auto records = platform::notify::shared()->log_after(0);
    for (const auto& r : records.value_or(std::vector<platform::notify::LogRecord>{}))
      all += r.kind + " ";
    return all;
  };
  const std::string log_before = kinds();

  const fs::path tool = write_tool(m_device.path(), 3);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  struct Row {
    const char* label;
    HANDLE replacing;
  };
  for (const Row& row : {Row{"a new notification", nullptr}, Row{"a replacement", h}}) {
    SCOPED_TRACE(row.label);
    SetLastError(0);
    EXPECT_EQ(CeSetUserNotificationEx(row.replacing, &trigger, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_NE(platform::last_error_detail().find("could not be started"), std::string::npos)
        << platform::last_error_detail();
  }
  // Exactly the old handle remains: the refused new notification left no entry, and the refused
  // replacement did not remove the one it was to replace.
  EXPECT_EQ(all_handles(), std::vector<HANDLE>{h});
  EXPECT_EQ(kinds(), log_before);
}

TEST_F(ServiceWake, AMissingToolIsReported) {
  // A path is run as it is; a bare name is looked up in PATH.
  const std::string missing = (m_device.path() / "no-such-tool").string();
  for (const std::string& named : {missing, std::string("morrowset-no-such-tool")}) {
    SCOPED_TRACE(named);
    EnvGuard t("MORROWSET_DEVICE_TOOL", named.c_str());
    SetLastError(0);
    EXPECT_FALSE(platform::notify::wake_service());
    // Both spellings must end in the same error code, and the detail must repeat the name as it
    // was given.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(platform::last_error_detail().find(named), std::string::npos)
        << platform::last_error_detail();
  }
}

}  // namespace
}  // namespace morrowset::test
