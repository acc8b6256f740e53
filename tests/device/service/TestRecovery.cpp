// End to end: claims a killed service left unconfirmed are settled when the next service starts.
// One not started yet fires once at its time; one that may have started never fires again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "notify.h"
#include "platform/core/Clock.h"
#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/host/LeadWords.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace clk = platform::core;
using State = platform::host::LeadWords::State;

bool names_handle(const std::vector<std::string>& records, HANDLE h) {
  const std::string field = "\"handle\":" + std::to_string(handle_number(h)) + ",";
  return std::any_of(records.begin(), records.end(),
                     [&](const std::string& r) { return r.find(field) != std::string::npos; });
}

TEST(Recovery, AClaimNotStartedFiresOnceAndOneMaybeStartedNever) {
  struct Row {
    const char* label;
    int start_in;                        // device seconds from now
    std::optional<int> recorded_due_in;  // host seconds from now; none: due as the service sees it
    bool fires;
    const char* record;
    bool lead = false;  // claimed with a lead child (here: a pid that never starts anything)
    // Its lead word, as the killed service left it; none: no word names it.
    std::optional<State> word = std::nullopt;
  };
  const Row rows[] = {
      {"due ahead: not started", 5, std::nullopt, true, "reclaimed"},
      {"due passed: may have started", -5, std::nullopt, false, "unconfirmed"},
      // Its start time is ahead again after the clock was set back, yet it was started.
      {"started, then the device clock set back", 3, -1, false, "unconfirmed"},
      // Not started; its start time has since passed, so it fires at once, late.
      {"not started, then the device clock set forward", -5, 30, true, "reclaimed"},
      // No word to tell: its lead child starts it, even one whose service is gone.
      {"a lead's, no word, due ahead", 5, std::nullopt, false, "handed", true},
      {"a lead's, no word, due passed", -5, std::nullopt, false, "handed", true},
      // Its word still waiting: the child never exec'd (gone, or to be withdrawn now).
      {"a lead's, its word waiting, due ahead", 5, std::nullopt, true, "reclaimed", true,
       State::Waiting},
      {"a lead's, its word waiting, due passed", -5, std::nullopt, true, "reclaimed", true,
       State::Waiting},
      {"a lead's, its word taken by the child", -5, std::nullopt, false, "handed", true,
       State::Executing},
      // Taken by the killed service, killed before it made the child that starts it in its place.
      {"a lead's, its word taken by the service", -5, std::nullopt, true, "reclaimed", true,
       State::Withdrawn},
  };

  platform::notify::install_device_clock();
  TempDevice device;
  Recorder recorder(device.path());
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  std::vector<HANDLE> handles;
  auto words =
      platform::host::LeadWords::open(device.path() / platform::notify::kLeadWordsName, true);
  ASSERT_TRUE(words);
  {
    // Left as a killed service would leave them: claimed, with no service running meanwhile.
    EnvGuard no_service("MORROWSET_DEVICE_TOOL", "true");
    for (const Row& row : rows) {
      const std::u16string name = platform::core::to_device(row.label);
      const SYSTEMTIME start = device_time_in(row.start_in);
      handles.push_back(register_notification(recorder.application(), &name, start));
      ASSERT_NE(handles.back(), nullptr);
      const std::int64_t due =
          row.recorded_due_in
              ? clk::HostClock::now().time_since_epoch().count() +
                    *row.recorded_due_in * clk::Ticks{std::chrono::seconds{1}}.count()
              : clk::from_local(start).value().time_since_epoch().count() -
                    db->clock_offset().value().count();
      const std::int64_t key = platform::core::notification_key(handles.back());
      // A pid no process has: a lead child gone.
      const pid_t lead = 4'000'000 + static_cast<pid_t>(handles.size());
      ASSERT_EQ(db->claim_all({{key, clk::HostTime{clk::Ticks{due}}, row.lead ? lead : 0}}),
                std::vector<bool>{true});
      if (row.word) {
        const auto ticket = words->take(key, clk::HostTime{clk::Ticks{due}});
        ASSERT_TRUE(ticket);
        words->set_pid(*ticket, lead);
        if (*row.word != State::Waiting) {
          ASSERT_TRUE(words->decide(*ticket, *row.word));
        }
      }
    }
  }
  ASSERT_EQ(run_tool({"start"}).status, 0);
  const auto firing =
      std::count_if(std::begin(rows), std::end(rows), [](const Row& r) { return r.fires; });
  ASSERT_TRUE(wait_for_log("start", static_cast<std::size_t>(firing)));
  ASSERT_TRUE(recorder.wait_for_runs(static_cast<std::size_t>(firing)));
  ASSERT_EQ(run_tool({"stop"}).status, 0);

  std::map<std::string, int> runs;
  for (const auto& run : recorder.runs()) ++runs[run.argument];
  EXPECT_EQ(runs.size(), static_cast<std::size_t>(firing));
  const auto starts = log_fields("start");
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.label);
    EXPECT_EQ(runs.count(row.label) ? runs.at(row.label) : 0, row.fires ? 1 : 0);
    EXPECT_TRUE(names_handle(log_fields(row.record), handles[i]));
    EXPECT_EQ(names_handle(starts, handles[i]), row.fires);
    const auto stored = db->get(platform::core::notification_key(handles[i]));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, CNS_SIGNALLED);
    EXPECT_FALSE(stored->claimed) << "a stopped service leaves no claim unconfirmed";
  }
  // Those still ahead fired on their time, not as late ones found past; the others late.
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    if (!rows[i].fires) continue;
    SCOPED_TRACE(rows[i].label);
    const std::string field = "\"handle\":" + std::to_string(handle_number(handles[i])) + ",";
    const auto start = std::find_if(starts.begin(), starts.end(), [&](const std::string& r) {
      return r.find(field) != std::string::npos;
    });
    ASSERT_NE(start, starts.end());
    EXPECT_NE(start->find(rows[i].start_in > 0 ? "\"late\":false" : "\"late\":true"),
              std::string::npos)
        << *start;
  }
}

}  // namespace
}  // namespace morrowset::test
