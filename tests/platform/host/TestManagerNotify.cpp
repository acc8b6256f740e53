// The readiness datagram and the barrier, against a socket the test binds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/host/ManagerNotify.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/ManagerSockets.h"

namespace {

using morrowset::test::EnvGuard;
using morrowset::test::NotifySocket;
using platform::host::ManagerNotify;

// Runs the same steps for an abstract name and then for a socket path. SCOPED_TRACE names the form
// in a failure, since both passes share the same lines.
TEST(ManagerNotify, SendsOneDatagramToAPathOrAnAbstractName) {
  for (const bool abstract : {false, true}) {
    SCOPED_TRACE(abstract ? "abstract" : "path");
    NotifySocket manager(abstract);
    const EnvGuard socket("NOTIFY_SOCKET", manager.address().c_str());
    // The address comes only from the variable set by the guard above, and reading it also removes
    // the variable, as the getenv check expects.
    const ManagerNotify notify = ManagerNotify::from_environment();
    // Taken from the environment, so that no program started later writes to it.
    EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
    ASSERT_TRUE(notify.active());
    ASSERT_TRUE(notify.send("READY=1\nSTATUS=serving")) << platform::describe_last_error();
    ASSERT_TRUE(manager.wait_for("READY=1"));
    // Comparing the whole list proves that exactly one datagram arrived and that both assignments
    // travelled in it, newline included.
    EXPECT_EQ(manager.datagrams(), std::vector<std::string>{"READY=1\nSTATUS=serving"});
  }
}

TEST(ManagerNotify, TheBarrierWaitsForTheManagerToReadAndTimesOutWhenItDoesNot) {
  NotifySocket manager;
  // Built straight from an address, so the environment plays no part here.
  const ManagerNotify notify(manager.address());
  EXPECT_TRUE(notify.barrier(std::chrono::seconds{10})) << platform::describe_last_error();
  EXPECT_EQ(manager.datagrams(), std::vector<std::string>{"BARRIER=1"});
  // From here a barrier is no longer completed, so the 200 ms run out and the call returns false.
  // The 10 seconds above are only an upper limit.
  manager.keep_barriers();
  EXPECT_FALSE(notify.barrier(std::chrono::milliseconds{200}));
}

TEST(ManagerNotify, WithoutAManagerNothingIsSentAndABadAddressFails) {
  const EnvGuard unset("NOTIFY_SOCKET", nullptr);
  const ManagerNotify none = ManagerNotify::from_environment();
  EXPECT_FALSE(none.active());
  // With no manager, send and barrier both report success, so a caller may use them without asking
  // active() first.
  EXPECT_TRUE(none.send("READY=1"));
  EXPECT_TRUE(none.barrier(std::chrono::milliseconds{10}));
  // A relative path, an address that is not a socket path, and a path in a folder that does not
  // exist: each must fail at send, with a detail that mentions the manager.
  for (const char* address : {"relative/socket", "vsock:2:1234", "/nonexistent-folder/notify"}) {
    SCOPED_TRACE(address);
    EXPECT_FALSE(ManagerNotify(address).send("READY=1"));
    EXPECT_NE(platform::last_error_detail().find("manager"), std::string::npos)
        << platform::last_error_detail();
  }
}

}  // namespace
