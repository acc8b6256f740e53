// End to end: a lead child whose service ended before releasing it runs the device tool's
// orphaned-lead command, which starts the program of the claim naming that very process, at
// that claim's instant, only when the claim still stands then and the lead word still waits;
// anything else starts nothing and is logged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/host/LeadWords.h"
#include "platform/host/UniqueFd.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/Programs.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace clk = platform::core;
namespace fs = std::filesystem;
using platform::notify::Database;

// Each row registers a notification, forks a child held on a pipe, gives it a lead word and
// perhaps a claim, then lets it exec the orphaned-lead command. While the tool waits for its
// instant, the row may remove or replace the notification or take the word. Once the child has
// ended, the recorded runs, the complaints and the word's state tell whether the program started.
// All rows share one device, recorder and word file, so what a row leaves behind reaches the next
// ones.
enum class Then { nothing, remove, replace, take_word };

TEST(OrphanedLead, StartsOnlyTheClaimMadeForItThatStillStands) {
  struct Row {
    const char* label;
    bool claimed;
    bool for_it;   // the claim names this process, not another
    bool its_key;  // the lead word was made for the claim's key
    Then then;     // while it waits for the instant
    bool starts;
    std::vector<std::string> extra = {};  // arguments after the command
  };
  const Row rows[] = {
      {"its claim", true, true, true, Then::nothing, true},
      {"the next service took its word", true, true, true, Then::take_word, false},
      {"another's claim", true, false, true, Then::nothing, false},
      {"no claim: the service ended before committing it", false, false, true, Then::nothing,
       false},
      {"a word made for another key", true, true, false, Then::nothing, false},
      {"removed while it waited", true, true, true, Then::remove, false},
      {"replaced while it waited", true, true, true, Then::replace, false},
      {"told what to start",
       true,
       true,
       true,
       Then::nothing,
       false,
       {"/bin/sh", "/bin/sh", "-c", "true"}},
  };
  platform::notify::install_device_clock();
  TempDevice device;
  Recorder recorder(device.path());
  // Registering would otherwise start a real service, which could act on the claims itself.
  EnvGuard no_service("MORROWSET_DEVICE_TOOL", "true");
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  auto words =
      platform::host::LeadWords::open(device.path() / platform::notify::kLeadWordsName, true);
  ASSERT_TRUE(words);
  const std::string tool = (bin_dir() / "morrowset-device").string();

  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::u16string name = platform::core::to_device(row.label);
    // The start is 60 device seconds ahead but the claim's instant only 300 ms, so a prompt run
    // shows that the claim's instant decides. The label doubles as the program's argument and so
    // identifies the row's run.
    const HANDLE h = register_notification(recorder.application(), &name, device_time_in(60));
    ASSERT_NE(h, nullptr);
    const std::int64_t key = platform::core::notification_key(h);
    const std::int64_t due = clk::HostClock::now().time_since_epoch().count() +
                             clk::Ticks{std::chrono::milliseconds{300}}.count();
    // Complaints pile up over the rows, so a new one shows only against this count.
    const std::size_t complaints = log_fields("complaint").size();

    // The lead child, held until its claim and word are made as the row says.
    int hold[2];
    ASSERT_EQ(::pipe(hold), 0);
    // The word and the claim must name the child's pid, which is known only after the fork; execv
    // keeps that pid, so they name the tool as well.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(hold[1]);
      // The child has closed its own write end, so read returns 0 rather than blocking for good if
      // the parent ends early.
      char byte = 0;
      (void)!::read(hold[0], &byte, 1);
      std::vector<std::string> args{tool, "orphaned-lead"};
      args.insert(args.end(), row.extra.begin(), row.extra.end());
      // The pointers lead into the strings of `args`, which must not change from here on; execv
      // needs the closing null.
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(tool.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(hold[0]);
    const platform::host::UniqueFd release(hold[1]);
    // With key + 1 the instant and the pid still match, so the key alone sets this word apart from
    // the claim.
    const auto ticket = words->take(row.its_key ? key : key + 1, clk::HostTime{clk::Ticks{due}});
    ASSERT_TRUE(ticket);
    words->set_pid(*ticket, child);
    if (row.claimed) {
      ASSERT_EQ(
          db->claim_all({{key, clk::HostTime{clk::Ticks{due}}, row.for_it ? child : child + 1}}),
          std::vector<bool>{true});
    }
    ASSERT_EQ(::write(release.get(), "g", 1), 1);
    // Time for the tool to start and find its claim; about 200 ms of the 300 then remain for the
    // change below to land before the instant.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    switch (row.then) {
      case Then::nothing: break;
      case Then::remove: ASSERT_TRUE(db->remove(key)); break;
      case Then::replace: {
        // The key stays and only the start moves, so the row shows that a claim does not outlive a
        // replacement under the same key.
        platform::notify::Notification n = db->get(key).value();
        n.start = device_time_in(120);
        ASSERT_TRUE(db->replace(key, n));
        break;
      }
      case Then::take_word:
        // Plays the next service, which withdraws the word before the child can take it.
        ASSERT_TRUE(words->decide(*ticket, platform::host::LeadWords::State::Withdrawn));
        break;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Starting nothing is no failure of the command: it exits 0 in those rows too and tells the
    // reason in the log. A failed execv would show here as 127.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    if (row.starts) {
      EXPECT_TRUE(recorder.wait_for_runs(1, std::chrono::seconds(5)));
      EXPECT_GE(clk::HostClock::now().time_since_epoch().count(), due)
          << "started before its instant";
      // The child must have taken the word itself, which keeps a service from starting the same
      // claim again.
      EXPECT_EQ(words->state(*ticket), platform::host::LeadWords::State::Executing);
    } else {
      EXPECT_GT(log_fields("complaint").size(), complaints) << "not said";
    }
    // The recorder keeps the runs of earlier rows, so they are counted by argument; the total
    // below stays 1 from the first row to the last.
    std::map<std::string, int> runs;
    for (const auto& run : recorder.runs()) ++runs[run.argument];
    EXPECT_EQ(runs.count(row.label) ? runs.at(row.label) : 0, row.starts ? 1 : 0)
        << "its program, with its own argument";
    EXPECT_EQ(recorder.runs().size(), 1U) << "only the first row starts anything";
    words->free(*ticket);
    // Settles the claim so that none is left for the rows after it; a removed notification has
    // nothing left to confirm.
    if (row.claimed && row.then != Then::remove) (void)db->confirm(key, "", "{}");
  }
}

}  // namespace
}  // namespace morrowset::test
