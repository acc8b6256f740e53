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
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/EnvGuard.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace clk = platform::clock;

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
    bool lead = false;  // claimed with a lead child, which starts it (here: a pid that never does)
  };
  const Row rows[] = {
      {"due ahead: not started", 5, std::nullopt, true, "reclaimed"},
      {"due passed: may have started", -5, std::nullopt, false, "unconfirmed"},
      // Its start time is ahead again after the clock was set back, yet it was started.
      {"started, then the device clock set back", 3, -1, false, "unconfirmed"},
      // Not started; its start time has since passed, so it fires at once, late.
      {"not started, then the device clock set forward", -5, 30, true, "reclaimed"},
      // A lead child starts these, even one whose service is gone: never the next service.
      {"a lead's, due ahead", 5, std::nullopt, false, "handed", true},
      {"a lead's, due passed", -5, std::nullopt, false, "handed", true},
  };

  platform::notify::install_device_clock();
  TempDevice device;
  Recorder recorder(device.path());
  auto* db = platform::notify::shared();
  ASSERT_NE(db, nullptr);
  std::vector<HANDLE> handles;
  {
    // Left as a killed service would leave them: claimed, with no service running meanwhile.
    EnvGuard no_service("MORROWSET_DEVICE_TOOL", "true");
    for (const Row& row : rows) {
      const std::u16string name = platform::text::to_device(row.label);
      const SYSTEMTIME start = device_time_in(row.start_in);
      handles.push_back(register_notification(recorder.application(), &name, start));
      ASSERT_NE(handles.back(), nullptr);
      const std::int64_t due = row.recorded_due_in
                                   ? clk::host_now() + *row.recorded_due_in * clk::kTicksPerSecond
                                   : clk::from_local(start).value() - db->clock_offset().value();
      const std::int64_t key = platform::handles::notification_key(handles.back());
      ASSERT_EQ(db->claim_all({{key, due, row.lead ? 1 : 0}}), std::vector<bool>{true});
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
    const auto stored = db->get(platform::handles::notification_key(handles[i]));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->status, CNS_SIGNALLED);
    EXPECT_FALSE(stored->claimed) << "a stopped service leaves no claim unconfirmed";
  }
  // The one still ahead fired on its time, not as a late one found past.
  const std::string field = "\"handle\":" + std::to_string(handle_number(handles[0])) + ",";
  const auto on_time = std::find_if(starts.begin(), starts.end(), [&](const std::string& r) {
    return r.find(field) != std::string::npos;
  });
  ASSERT_NE(on_time, starts.end());
  EXPECT_NE(on_time->find("\"late\":false"), std::string::npos) << *on_time;
}

}  // namespace
}  // namespace morrowset::test
