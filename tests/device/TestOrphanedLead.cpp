// End to end: a lead child whose service ended before releasing it runs the device tool's
// orphaned-lead command, which starts the program at its instant only when the claim names
// that very process and still stands then.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace clk = platform::clock;
namespace fs = std::filesystem;
using platform::notify::Database;

// What befalls the claim between the child's release and its instant. Removing or replacing the
// notification voids the claim; confirming it does not, so the child must still start the program.
enum class Then { nothing, remove, replace, confirm };

TEST(OrphanedLead, StartsOnlyAClaimMadeForItThatStillStands) {
  struct Row {
    const char* label;
    bool claimed;
    bool for_it;  // the claim names this process, not another
    Then then;    // while it waits for the instant
    bool starts;
  };
  const Row rows[] = {
      {"its claim", true, true, Then::nothing, true},
      {"its claim, settled by the next service", true, true, Then::confirm, true},
      {"another's claim", true, false, Then::nothing, false},
      {"no claim: the service ended before committing it", false, false, Then::nothing, false},
      {"removed while it waited", true, true, Then::remove, false},
      {"replaced while it waited", true, true, Then::replace, false},
  };
  platform::notify::install_device_clock();
  TempDevice device;
  // Registering must not bring up a real service here, or it could settle the claims this test
  // makes by hand.
  EnvGuard no_service("MORROWSET_DEVICE_TOOL", "true");
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  const std::string tool = (bin_dir() / "morrowset-device").string();
  const std::u16string application = u"\\bin\\true";

  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const fs::path ran = device.path() / "ran";
    // A file left by an earlier row would make a child that rightly started nothing look as if it
    // had.
    fs::remove(ran);
    // The notification's own start is a minute off, well beyond the row; the instant that counts
    // is `due`, 300 ms ahead, given both to the claim and to the child.
    const HANDLE h = register_notification(application, nullptr, device_time_in(60));
    ASSERT_NE(h, nullptr);
    const std::int64_t key = platform::handles::notification_key(h);
    const std::int64_t due = clk::host_now() + 300 * clk::kTicksPerMillisecond;

    // The lead child, held until its claim is settled as the row says.
    int hold[2];
    // The claim must name the child's pid, which is known only after the fork, so the child blocks
    // on this pipe until the claim is made. exec keeps the pid, so the tool runs as the very
    // process claimed for.
    ASSERT_EQ(::pipe(hold), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(hold[1]);
      char byte = 0;
      (void)!::read(hold[0], &byte, 1);
      const std::string key_text = std::to_string(key);
      const std::string due_text = std::to_string(due);
      const std::string script = "echo ran > '" + ran.string() + "'";
      ::execl(tool.c_str(), tool.c_str(), "orphaned-lead", key_text.c_str(), due_text.c_str(),
              "/bin/sh", "/bin/sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(hold[0]);
    const platform::host::UniqueFd release(hold[1]);
    if (row.claimed) {
      // `child + 1` only has to differ from the child's pid.
      ASSERT_EQ(db->claim_all({{key, due, row.for_it ? child : child + 1}}),
                std::vector<bool>{true});
    }
    ASSERT_EQ(::write(release.get(), "g", 1), 1);
    // Gives the tool time to begin waiting. The change below then lands some 200 ms before the
    // instant, so a claim that stood at the beginning must be found gone later.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    switch (row.then) {
      case Then::nothing: break;
      case Then::remove: ASSERT_TRUE(db->remove(key)); break;
      case Then::replace: {
        platform::notify::Notification n = db->get(key).value();
        n.start = device_time_in(120);
        ASSERT_TRUE(db->replace(key, n));
        break;
      }
      case Then::confirm: ASSERT_TRUE(db->confirm(key, "handed", "{}")); break;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Starting nothing is a normal end too, with status 0; 127 would mean the tool could not be
    // executed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(fs::exists(ran), row.starts);
    // When nothing should start the bound is 0, which the clock reading meets anyway.
    EXPECT_GE(clk::host_now(), row.starts ? due : 0) << "started before its instant";
  }
}

}  // namespace
}  // namespace morrowset::test
