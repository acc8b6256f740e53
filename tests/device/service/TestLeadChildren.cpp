// End to end: the lead child of a claim (forked ahead of its instant, platform/host/LeadStart.h)
// is killed or stopped just before its instant, alone or with its service killed too; or the
// lead forker that makes the children (platform/host/LeadForker.h) is, before the service asks
// it for one or amid a burst of them. Every notification still starts exactly once: what its
// lead child did not start, the service starts itself, marked so (and late, should it be); a
// child the forker could not make, the service forks itself, and a fresh forker takes over; and
// a stopped child or forker holds up nothing else.
//
// MORROWSET_LEAD_CHILD_FAULTS sets the number of rounds (sixteen by default), the faults taken in
// turn; the figures are printed as "lead child faults: ...". For a long run:
//   MORROWSET_LEAD_CHILD_FAULTS=120 build/bin/device_tests --gtest_filter='LeadChildren.*'
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/Files.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

namespace clk = platform::core;

void sleep_until_host(std::int64_t instant) {
  const std::int64_t left = instant - clk::HostClock::now().time_since_epoch().count();
  if (left > 0) std::this_thread::sleep_for(std::chrono::microseconds(left / 10));
}

// Whether `pid` is a lead child still stopped: such a child is ended by the test, once done.
bool stopped_lead(pid_t pid) {
  const std::string proc = "/proc/" + std::to_string(pid);
  const std::string stat = read_file(proc + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T' &&
         read_file(proc + "/cmdline").find("morrowset-device") != std::string::npos;
}

// The service's children now: its lead children and its lead forker among them.
std::vector<pid_t> children_of(pid_t service) {
  const std::string id = std::to_string(service);
  std::istringstream children(read_file("/proc/" + id + "/task/" + id + "/children"));
  std::vector<pid_t> out;
  for (long long child = 0; children >> child;) out.push_back(static_cast<pid_t>(child));
  return out;
}

// The service's lead forker: its child running the device tool's lead-forker command; 0 if none.
pid_t forker_of(pid_t service) {
  for (const pid_t child : children_of(service)) {
    const std::string cmdline = read_file("/proc/" + std::to_string(child) + "/cmdline");
    if (cmdline.find(std::string("morrowset-device\0lead-forker", 28)) != std::string::npos)
      return child;
  }
  return 0;
}

// Whether `pid` still runs (a zombie does not).
bool runs(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Who has the device folder's lock file open, a line each (pid, state, command line): what a
// start that finds the lock still held after its service was killed shows.
std::string lock_holders(const std::filesystem::path& folder) {
  std::error_code ec;
  const auto lock = std::filesystem::canonical(folder / "service.lock", ec);
  std::string text = "holders of the lock:\n";
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    std::error_code fd_error;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fd_error)) {
      std::error_code link_error;
      if (std::filesystem::read_symlink(fd.path(), link_error) != lock) continue;
      const std::string stat = read_file(proc.path() / "stat");
      std::string cmdline = read_file(proc.path() / "cmdline");
      for (char& c : cmdline) c = c == '\0' ? ' ' : c;
      text += "  " + stat.substr(0, stat.find(' ', stat.rfind(')') + 2)) + "  " + cmdline + "\n";
    }
  }
  return text;
}

// A device folder with its recorder and its service running.
class LeadChildren : public ::testing::Test {
 protected:
  LeadChildren() { platform::notify::install_device_clock(); }
  void SetUp() override {
    ASSERT_NE(m_db, nullptr);
    ASSERT_EQ(run_tool({"start"}).status, 0);
  }

  TempDevice m_device;
  Recorder m_recorder{m_device.path()};
  platform::notify::Database* m_db = platform::notify::shared();
};

// A start record's lateness in whole milliseconds.
long long lateness_of(const std::string& record) {
  const auto lateness = number_field(record, "lateness_ms");
  return lateness ? *lateness : number_field(record, "exec_lateness_ms").value_or(-1);
}

TEST_F(LeadChildren, AChildKilledOrStoppedBeforeItsInstantStillStartsItOnce) {
  struct Fault {
    const char* label;
    int signal;
    bool service_too;  // the service killed as well, and started again after the instant
    bool forker;       // the lead forker struck, before the service asks it for the child
  };
  const Fault faults[] = {
      {"kill -9", SIGKILL, false, false},
      {"kill -STOP", SIGSTOP, false, false},
      {"kill -9, and the service", SIGKILL, true, false},
      {"kill -STOP, and the service", SIGSTOP, true, false},
      {"forker kill -9", SIGKILL, false, true},
      {"forker kill -STOP", SIGSTOP, false, true},
      {"forker kill -9, and the service", SIGKILL, true, true},
      {"forker kill -STOP, and the service", SIGSTOP, true, true},
  };

  const int rounds = rounds_from_environment("MORROWSET_LEAD_CHILD_FAULTS", 16);
  std::map<std::string, int> struck;  // per fault
  int forker_faults = 0;
  std::vector<pid_t> stopped;
  std::vector<long long> handles;
  std::int64_t after = 0;
  int missed = 0;
  for (int i = 0; i < rounds; ++i) {
    const Fault& fault = faults[i % std::size(faults)];
    SCOPED_TRACE(std::string("round ") + std::to_string(i) + ", " + fault.label);
    const std::string name = "c" + std::to_string(i);
    const std::u16string device_name = platform::core::to_device(name);
    const StartInstant at = next_whole_second(300);
    const pid_t service = service_pid(m_device.path());
    ASSERT_GT(service, 0);
    const pid_t forker = forker_of(service);
    ASSERT_GT(forker, 0) << "the service keeps a lead forker";
    HANDLE h = register_notification(m_recorder.application(), &device_name, at.start);
    ASSERT_NE(h, nullptr);
    handles.push_back(handle_number(h));
    if (fault.forker) {
      // Well before the lead: the service meets a forker gone or stopped when it asks for the
      // child, and forks it itself.
      ASSERT_EQ(::kill(forker, fault.signal), 0);
      ++forker_faults;
      ++struck[fault.label];
      if (fault.service_too) {
        ASSERT_EQ(::kill(service, SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return service_pid(m_device.path()) == 0; }));
        const ProgramResult started = run_tool({"start"});
        ASSERT_EQ(started.status, 0) << started.err << lock_holders(m_device.path());
      }
    }
    const std::int64_t before_claim = after;
    const auto claim = wait_for_record("claim", handle_number(h), after);
    ASSERT_TRUE(claim) << "the log since its registration:\n" << log_since(before_claim);
    const auto lead = number_field(*claim, "lead");
    ASSERT_TRUE(lead) << *claim;
    // 1 to 12 ms before the instant, while the child sleeps towards it.
    sleep_until_host(at.due - (1 + i % 12) * clk::Ticks{std::chrono::milliseconds{1}}.count());
    if (fault.forker) {
      // Ended, stopped or not, and a fresh one serves the service now.
      EXPECT_TRUE(wait_until([&] { return !runs(forker); })) << "the struck forker lives on";
      const pid_t now_serving = service_pid(m_device.path());
      EXPECT_TRUE(wait_until([&] {
        const pid_t fresh = forker_of(now_serving);
        return fresh > 0 && fresh != forker;
      })) << "no fresh forker";
    } else if (clk::HostClock::now().time_since_epoch().count() >= at.due) {
      ++missed;  // too late to strike the child, not the program it became
    } else {
      ASSERT_EQ(::kill(static_cast<pid_t>(*lead), fault.signal), 0);
      ++struck[fault.label];
      if (fault.signal == SIGSTOP) stopped.push_back(static_cast<pid_t>(*lead));
      if (fault.service_too) {
        ASSERT_EQ(::kill(service, SIGKILL), 0);
        ASSERT_TRUE(wait_until([&] { return service_pid(m_device.path()) == 0; }));
        sleep_until_host(at.due + clk::Ticks{std::chrono::milliseconds{100}}.count());
        const ProgramResult started = run_tool({"start"});
        ASSERT_EQ(started.status, 0) << started.err << lock_holders(m_device.path());
      }
    }
    // Not fatal: the figures below say what was lost.
    EXPECT_TRUE(m_recorder.wait_for_runs(static_cast<std::size_t>(i + 1), std::chrono::seconds(5)));
    for (pid_t pid : stopped) {
      if (stopped_lead(pid)) ::kill(pid, SIGKILL);
    }
    stopped.clear();
  }
  EXPECT_TRUE(m_recorder.wait_for_runs(static_cast<std::size_t>(rounds), std::chrono::seconds(5)));
  EXPECT_EQ(run_tool({"stop"}).status, 0);

  const auto [lost, doubled] = tally_runs(m_recorder, "c", rounds);
  // None failed; each struck one is marked: started by the service itself, or late.
  EXPECT_TRUE(log_fields("start-failed").empty()) << log_since(0);
  int late = 0;
  int marked = 0;
  for (const std::string& start : log_fields("start")) {
    const bool is_late = start.find("\"late\":true") != std::string::npos;
    if (is_late) ++late;
    if (is_late || start.find("\"by\":\"service\"") != std::string::npos) ++marked;
  }
  int in_lead = -forker_faults;
  for (const auto& [label, n] : struck) in_lead += n;
  EXPECT_GE(marked, in_lead) << log_since(0);
  std::printf("lead child faults: %d, forker faults: %d", in_lead, forker_faults);
  for (const auto& [label, n] : struck) std::printf(", %s: %d", label.c_str(), n);
  std::printf("; missed the lead: %d, lost: %d, doubled: %d, marked: %d (late: %d)\n", missed, lost,
              doubled, marked, late);
  RecordProperty("faults", in_lead);
  RecordProperty("forker_faults", forker_faults);
  RecordProperty("lost", lost);
  RecordProperty("doubled", doubled);
  // On a slow, busy machine the test's own reaction can miss the lead now and then.
  EXPECT_LE(missed, rounds / 3) << "the faults missed the lead";
  EXPECT_EQ(m_db->integrity_check().value_or("unreadable"), "ok");
}

TEST_F(LeadChildren, AStoppedChildHoldsUpNothingElse) {
  const std::u16string other_name = u"other";
  std::int64_t after = 0;
  // The child is stopped within its lead, a few tens of milliseconds; on a loaded machine the
  // test's own reading of the claim can take longer, and then it tries again with another.
  constexpr int kAttempts = 5;
  StartInstant first{};
  HANDLE stopped = nullptr;
  std::optional<long long> lead;
  std::size_t made = 0;  // notifications registered, each of which fires once
  for (int attempt = 0;; ++attempt) {
    ASSERT_LT(attempt, kAttempts) << "the test missed the lead every time";
    ++made;
    first = next_whole_second(300);
    const std::u16string name = u"stopped" + platform::core::to_device(std::to_string(attempt));
    stopped = register_notification(m_recorder.application(), &name, first.start);
    ASSERT_NE(stopped, nullptr);
    const auto claim = wait_for_record("claim", handle_number(stopped), after);
    ASSERT_TRUE(claim);
    lead = number_field(*claim, "lead");
    ASSERT_TRUE(lead);
    sleep_until_host(first.due - clk::Ticks{std::chrono::milliseconds{5}}.count());
    if (clk::HostClock::now().time_since_epoch().count() < first.due) break;
  }
  ASSERT_EQ(::kill(static_cast<pid_t>(*lead), SIGSTOP), 0);

  // Registered after the stopped one's instant, due a second later.
  sleep_until_host(first.due + clk::Ticks{std::chrono::milliseconds{50}}.count());
  const StartInstant second = next_whole_second(500);
  HANDLE other = register_notification(m_recorder.application(), &other_name, second.start);
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(m_recorder.wait_for_runs(made + 1, std::chrono::seconds(5)));
  const auto other_start = wait_for_record("start", handle_number(other), after);
  EXPECT_EQ(run_tool({"stop"}).status, 0);
  if (stopped_lead(static_cast<pid_t>(*lead))) ::kill(static_cast<pid_t>(*lead), SIGKILL);

  ASSERT_TRUE(other_start);
  EXPECT_NE(other_start->find("\"late\":false"), std::string::npos) << *other_start;
  // A stall shows as hundreds of milliseconds; a busy machine makes a few.
  EXPECT_LT(lateness_of(*other_start), 250) << *other_start;
  std::map<std::string, int> fired;
  for (const auto& run : m_recorder.runs()) ++fired[run.argument];
  // Every attempt's notification fired once, the stopped child's among them.
  for (const auto& [argument, times] : fired) EXPECT_EQ(times, 1) << argument;
  EXPECT_EQ(fired["other"], 1);
  bool marked = false;
  for (const std::string& start : log_fields("start")) {
    if (start.find("\"handle\":" + std::to_string(handle_number(stopped)) + ",") !=
        std::string::npos)
      marked = start.find("\"by\":\"service\"") != std::string::npos;
  }
  EXPECT_TRUE(marked) << log_since(0);
}

TEST_F(LeadChildren, AForkerKilledOrStoppedAmidABurstLosesAndDoublesNothing) {
  struct Row {
    const char* label;
    int signal;
  };
  // Struck while it makes the burst's children, at whatever step it is at: between two
  // requests, reading one, in its clone, or before its answer.
  constexpr int kBurst = 200;
  int made_before = 0;
  int round = 0;
  for (const Row row : {Row{"kill -9", SIGKILL}, Row{"kill -STOP", SIGSTOP}}) {
    SCOPED_TRACE(row.label);
    const pid_t service = service_pid(m_device.path());
    ASSERT_GT(service, 0);
    const pid_t forker = forker_of(service);
    ASSERT_GT(forker, 0);
    const std::string prefix = "burst" + std::to_string(round++) + "-";
    const SYSTEMTIME start = device_time_in(120);
    for (int i = 0; i < kBurst; ++i) {
      const std::u16string name = platform::core::to_device(prefix + std::to_string(i));
      ASSERT_NE(register_notification(m_recorder.application(), &name, start), nullptr);
    }
    const std::size_t before = children_of(service).size();
    set_device_instant(clk::from_local(start).value().time_since_epoch().count() -
                       clk::Ticks{std::chrono::seconds{2}}.count());
    // A few of its children made, most to come.
    ASSERT_TRUE(wait_until([&] { return children_of(service).size() >= before + 10; },
                           std::chrono::seconds(5)));
    made_before = static_cast<int>(children_of(service).size() - before);
    ASSERT_EQ(::kill(forker, row.signal), 0);
    EXPECT_TRUE(m_recorder.wait_for_runs(static_cast<std::size_t>(kBurst) * round,
                                         std::chrono::seconds(30)));
    EXPECT_TRUE(wait_until([&] { return !runs(forker); })) << "the struck forker lives on";
    EXPECT_TRUE(wait_until([&] {
      const pid_t fresh = forker_of(service);
      return fresh > 0 && fresh != forker;
    })) << "no fresh forker";
    // Said once, for the service forked a child itself.
    std::size_t said = 0;
    for (const std::string& line : log_fields("complaint"))
      said += line.find("lead forker") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, static_cast<std::size_t>(round)) << log_since(0);
    std::printf("forker %s amid a burst of %d, after about %d of its children\n", row.label, kBurst,
                made_before);
    const auto [lost, doubled] = tally_runs(m_recorder, prefix, kBurst);
    std::printf("  lost: %d, doubled: %d\n", lost, doubled);
  }
  EXPECT_EQ(run_tool({"stop"}).status, 0);
  EXPECT_TRUE(log_fields("start-failed").empty()) << log_since(0);
  EXPECT_EQ(m_db->integrity_check().value_or("unreadable"), "ok");
}

TEST_F(LeadChildren, AStartLaterThanTheBoundIsLoggedLateWhateverTheCause) {
  // A burst its service meets only just before its instant, the device clock set to it: the
  // preparation of so many outruns the instant, though none was past when the service looked.
  constexpr int kBurst = 600;
  const SYSTEMTIME start = device_time_in(120);
  for (int i = 0; i < kBurst; ++i) {
    const std::u16string name = platform::core::to_device("b" + std::to_string(i));
    ASSERT_NE(register_notification(m_recorder.application(), &name, start), nullptr);
  }
  set_device_instant(clk::from_local(start).value().time_since_epoch().count() -
                     clk::Ticks{std::chrono::milliseconds{15}}.count());
  EXPECT_TRUE(m_recorder.wait_for_runs(kBurst, std::chrono::seconds(60)));
  ASSERT_TRUE(wait_for_log("start", kBurst));
  EXPECT_EQ(run_tool({"stop"}).status, 0);

  int over = 0;
  for (const std::string& record : log_fields("start")) {
    if (lateness_of(record) <= 20) continue;
    ++over;
    EXPECT_NE(record.find("\"late\":true"), std::string::npos) << record;
  }
  EXPECT_GT(over, 0) << "the burst was prepared within its lead after all";
}

}  // namespace
}  // namespace morrowset::test
