// Notifying the service: a datagram to a running one, the device tool's `start` when none runs;
// and the calls that change what it acts on notifying it once each, after their change.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/client/CommandBatch.h"
#include "platform/client/DeviceSettings.h"
#include "platform/client/ServiceNotify.h"
#include "platform/core/Error.h"
#include "platform/host/ServiceLock.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "tests/platform/client/CallsFixture.h"
#include "winerror.h"

namespace morrowset::test {
namespace {

namespace fs = std::filesystem;
using platform::notify::Database;

// Stands in for a running service: holds the folder's lock and, if asked, reads its socket.
class FakeService {
 public:
  // With `listening` false the constructor stops after the lock and `m_socket` stays -1, so the
  // folder looks held but has nothing to send to.
  FakeService(const fs::path& folder, bool listening) {
    // Close-on-exec matters for the lock: flock belongs to the open file, so a child that
    // inherited the descriptor would keep it held after the destructor closes this one.
    m_lock = ::open((folder / platform::notify::kServiceLockName).c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Non-blocking, so a lock already held elsewhere fails the expectation at once instead of
    // hanging the test.
    EXPECT_EQ(::flock(m_lock, LOCK_EX | LOCK_NB), 0);
    const std::string pid = std::to_string(::getpid());
    EXPECT_EQ(::write(m_lock, pid.data(), pid.size()), static_cast<ssize_t>(pid.size()));
    if (!listening) return;
    // Datagram sockets keep message boundaries, which lets `datagrams()` count one successful read
    // as one notification.
    m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = (folder / platform::notify::kServiceSocketName).string();
    int folder_fd = -1;
    // The comparison is `>=` because the terminating null needs a byte too: with Linux's 108-byte
    // `sun_path`, a path of 107 characters fits and one of 108 does not.
    if (path.size() >= sizeof address.sun_path) {
      // Too long for an address: named through a descriptor for the folder instead.
      folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      // The kernel resolves this link to the open folder, so the address stays short however deep
      // the folder lies.
      path =
          "/proc/self/fd/" + std::to_string(folder_fd) + "/" + platform::notify::kServiceSocketName;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The descriptor must stay open until bind has resolved the path through it; the bound socket
    // no longer needs it.
    if (folder_fd >= 0) ::close(folder_fd);
  }
  // Closing the lock's only descriptor releases the flock. The socket's file is not unlinked and
  // stays in the folder.
  ~FakeService() {
    if (m_socket >= 0) ::close(m_socket);
    ::close(m_lock);
  }
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  // Datagrams waiting to be read, read now.
  int datagrams() {
    // Reading one byte takes a whole datagram, since the kernel discards the rest, and an empty
    // one returns 0 and still counts. The loop ends at the first error, normally an empty queue.
    // Counting drains the queue, so the next call sees only what arrived since.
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
  // The stream is a temporary, closed at the end of this statement; a script still open for
  // writing could not be executed. The script appends, so two runs leave two lines in the record.
  std::ofstream(tool) << "#!/bin/sh\necho \"$@ $MORROWSET_DEVICE\" >> '" << record.string()
                      << "'\nexit " << status << "\n";
  ::chmod(tool.c_str(), 0700);
  return tool;
}

// If the tool never ran there is no record file: the stream fails to open, the iterators are equal
// at once and the result is an empty string.
std::string recorded(const fs::path& folder) {
  std::ifstream in(folder / "tool.record");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool logged(const char* kind) {
  platform::notify::Database* db = platform::notify::shared();
  if (db == nullptr) return false;
  // `value_or` returns the vector by value, so the loop keeps it alive to its end. A failed read
  // becomes an empty vector and so gives false.
  for (const auto& r : db->log_after(0).value_or(std::vector<platform::notify::LogRecord>{})) {
    if (r.kind == kind) return true;
  }
  return false;
}

using ServiceNotify = CallsTest;

TEST_F(ServiceNotify, EveryChangeSendsARunningServiceOneDatagramAfterItIsStored) {
  // Were the tool run, the record would show it.
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  FakeService service(m_device.path(), true);
  Database* db = platform::notify::shared();
  ASSERT_NE(db, nullptr) << platform::describe_last_error();

  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, nullptr);
  HANDLE h = nullptr;
  // What another process's connection sees once the datagram is there.
  const auto stored = [&] {
    // A new connection is opened on each call, so it sees committed data and not what `db` has
    // pending. A failed open or read also gives 0.
    const auto other = Database::open(m_device.path());
    return other != nullptr ? other->keys().value_or(std::vector<std::int64_t>{}).size() : 0u;
  };
  struct Row {
    const char* label;
    // Returns true when the step went as the row expects, which for a refused change means that
    // the call failed.
    std::function<bool()> change;
    int datagrams;
    std::size_t stored;  // notifications another connection reads after it
  };
  // The rows run in order and build on one another: the first sets `h`, the second replaces it and
  // the third clears it, so the last row can use it as a handle no longer stored.
  const Row rows[] = {
      {"a registration", [&] { return (h = CeSetUserNotificationEx(nullptr, &trigger, nullptr)); },
       1, 1},
      {"a replacement", [&] { return CeSetUserNotificationEx(h, &trigger, nullptr) == h; }, 1, 1},
      {"a removal", [&] { return CeClearUserNotification(h) != FALSE; }, 1, 0},
      {"the clock offset",
       [&] { return platform::client::set_clock_offset(*db, std::chrono::hours{1}); }, 1, 0},
      {"the time zone", [&] { return platform::client::set_time_zone(*db, "Asia/Tokyo"); }, 1, 0},
      {"host power", [&] { return platform::client::set_host_power(true); }, 1, 0},
      {"a command's three changes, once at its end",
       [&] {
         platform::client::CommandBatch batch;
         const HANDLE a = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
         const HANDLE b = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
         const bool removed = a != nullptr && CeClearUserNotification(a);
         // Nothing is told before the commit.
         const bool quiet = service.datagrams() == 0;
         // `end()` comes last in the chain, so the commit is tried only if both registrations, the
         // removal and the silence before it held. Two added and one removed leave the 1 stored
         // notification that the remaining rows expect.
         return b != nullptr && removed && quiet &&
                batch.end() == platform::client::CommandBatch::Outcome::Committed;
       },
       1, 1},
      {"a command that only reads",
       [&] {
         platform::client::CommandBatch batch;
         // The notification left by the row above makes the list non-empty, so this batch really
         // reads something before it commits.
         return !all_handles().empty() &&
                batch.end() == platform::client::CommandBatch::Outcome::Committed;
       },
       0, 1},
      // Log writes, power changes and refused changes notify nothing.
      {"a log record", [&] { return db->log("test", "{}"); }, 0, 1},
      {"the power state",
       [&] { return db->set_power_state(platform::notify::PowerState::Suspended); }, 0, 1},
      {"a refused removal", [&] { return !CeClearUserNotification(h); }, 0, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    // A failed change ends the whole test, because the later rows' counts depend on it.
    ASSERT_TRUE(row.change()) << platform::describe_last_error();
    EXPECT_EQ(service.datagrams(), row.datagrams);
    EXPECT_EQ(stored(), row.stored);
  }
  EXPECT_EQ(recorded(m_device.path()), "");
}

TEST_F(ServiceNotify, ReachesASocketWhosePathIsTooLongForAnAddress) {
  // One component of 120 characters already exceeds the address's 108 bytes, wherever the device
  // folder lies, and stays under the usual 255-byte limit for a file name.
  const fs::path folder = m_device.path() / std::string(120, 'd');
  EnvGuard d("MORROWSET_DEVICE", folder.c_str());
  // This has to come before `FakeService`, whose open creates the lock file but not the folder
  // around it.
  ASSERT_TRUE(platform::notify::directory()) << platform::describe_last_error();
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  FakeService service(folder, true);
  EXPECT_TRUE(platform::client::notify_service()) << platform::describe_last_error();
  EXPECT_EQ(service.datagrams(), 1);
  EXPECT_EQ(recorded(m_device.path()), "");
}

TEST_F(ServiceNotify, AStartingServiceIsLeftToReadTheDatabase) {
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  // It holds the lock but has no socket yet: it reads the database once it has one.
  FakeService service(m_device.path(), false);
  // A held lock without a socket counts as success, and the empty record below shows that no
  // second start was tried.
  EXPECT_TRUE(platform::client::notify_service()) << platform::describe_last_error();
  EXPECT_EQ(recorded(m_device.path()), "");
}

TEST_F(ServiceNotify, WithoutAServiceTheToolStartsOneForThisFolder) {
  const fs::path tool = write_tool(m_device.path(), 0);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  EXPECT_TRUE(platform::client::notify_service()) << platform::describe_last_error();
  // Comparing the whole record checks three things: a single run, `start` as the only argument,
  // and the folder passed through MORROWSET_DEVICE.
  EXPECT_EQ(recorded(m_device.path()), "start " + m_device.path().string() + "\n");
}

TEST_F(ServiceNotify, WithoutAToolNamedTheOneBesideThisProgramStartsTheService) {
  // The build puts the device tool beside every program, this test among them.
  EnvGuard t("MORROWSET_DEVICE_TOOL", nullptr);
  EXPECT_TRUE(platform::client::notify_service()) << platform::describe_last_error();
  const auto lock =
      platform::host::probe_service_lock(m_device.path() / platform::notify::kServiceLockName);
  ASSERT_TRUE(lock) << platform::describe_last_error();
  EXPECT_TRUE(lock->held) << "no service runs for the folder";
  // The service started here is a real process, so the test stops it instead of leaving it running
  // on the test's folder.
  EXPECT_TRUE(m_device.stop_service());
}

TEST_F(ServiceNotify, AFailedStartIsLoggedAndTheChangeStands) {
  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, nullptr);
  // Registered before the failing tool is named, since with that tool in place the registration
  // itself would be refused.
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();

  const fs::path tool = write_tool(m_device.path(), 3);
  EnvGuard t("MORROWSET_DEVICE_TOOL", tool.c_str());
  // Cleared so that the code checked below can only come from this call.
  SetLastError(0);
  EXPECT_FALSE(platform::client::notify_service());
  EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
  EXPECT_NE(platform::last_error_detail().find("exited with status 3"), std::string::npos)
      << platform::last_error_detail();

  // A removal needs no service to fire anything: it stands, and the failed start is logged.
  EXPECT_TRUE(CeClearUserNotification(h)) << platform::describe_last_error();
  EXPECT_TRUE(all_handles().empty());
  EXPECT_TRUE(logged("wake-failed"));
}

TEST_F(ServiceNotify, ARegistrationNoServiceCouldFireIsRefusedAndChangesNothing) {
  const std::u16string application = u"\\a.exe";
  CE_NOTIFICATION_TRIGGER trigger = time_trigger(application, nullptr);
  const HANDLE h = CeSetUserNotificationEx(nullptr, &trigger, nullptr);
  ASSERT_NE(h, nullptr) << platform::describe_last_error();
  // Joins the kinds in log order, so records "a" and "b" give "a b " and any record added later
  // changes the string.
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
    bool in_command;
  };
  for (const Row& row : {Row{"a new notification", nullptr, false}, Row{"a replacement", h, false},
                         Row{"a new notification in a command", nullptr, true}}) {
    SCOPED_TRACE(row.label);
    SetLastError(0);
    // Optional so that a batch exists only in the command row. It is destroyed at the end of the
    // iteration without `end()` being called.
    std::optional<platform::client::CommandBatch> batch;
    if (row.in_command) batch.emplace();
    // Inside a command too, the refusal comes from this call and does not wait for the batch to
    // end.
    EXPECT_EQ(CeSetUserNotificationEx(row.replacing, &trigger, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_NE(platform::last_error_detail().find("could not be started"), std::string::npos)
        << platform::last_error_detail();
  }
  // The same handle still being listed shows that the refused replacement left the old
  // notification in place.
  EXPECT_EQ(all_handles(), std::vector<HANDLE>{h});
  // Unlike a removal whose start fails, a refused registration leaves no record in the log.
  EXPECT_EQ(kinds(), log_before);
}

TEST_F(ServiceNotify, AMissingToolIsReported) {
  // A path is run as it is; a bare name is looked up in PATH.
  const std::string missing = (m_device.path() / "no-such-tool").string();
  for (const std::string& named : {missing, std::string("morrowset-no-such-tool")}) {
    SCOPED_TRACE(named);
    EnvGuard t("MORROWSET_DEVICE_TOOL", named.c_str());
    SetLastError(0);
    EXPECT_FALSE(platform::client::notify_service());
    // A tool that cannot be found has its own error; one that runs and exits with a failure gives
    // ERROR_NOT_SUPPORTED.
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(platform::last_error_detail().find(named), std::string::npos)
        << platform::last_error_detail();
  }
}

}  // namespace
}  // namespace morrowset::test
