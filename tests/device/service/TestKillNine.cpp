// End to end: the service is killed with SIGKILL at random moments while notifications fire
// and others are registered. Nothing registered is lost, nothing fires twice, a firing is
// missed only where the log says a claim may have been lost, and the database stays sound.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/Handles.h"
#include "platform/core/Text.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceState.h"
#include "tests/device/DeviceHarness.h"
#include "tests/support/TempDevice.h"

namespace morrowset::test {
namespace {

// Enough kills to land in every phase of the service's life; the time bound keeps a slow
// (sanitised, loaded) machine within a minute.
constexpr int kKills = 300;
// Each firing now leaves about five records (register, claim, start, the program's process and
// its exit), and each kill a few more: this many stays within the bounded log even when every
// one of the kills lands, which the check of the claims' records below needs.
constexpr int kMaxRegistrations = 1400;
constexpr auto kMaxDuration = std::chrono::seconds(40);

TEST(KillNine, NothingIsLostNothingFiresTwice) {
  platform::notify::install_device_clock();
  TempDevice device;
  Recorder recorder(device.path());

  std::atomic<bool> done{false};
  std::atomic<int> kills{0};
  std::thread killer([&] {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause_us(0, 20'000);
    while (!done) {
      std::this_thread::sleep_for(std::chrono::microseconds(pause_us(random)));
      if (const pid_t pid = service_pid(device.path()); pid > 0 && ::kill(pid, SIGKILL) == 0)
        ++kills;
    }
  });

  std::mt19937 random(54321);
  std::uniform_int_distribution<int> ahead(-2, 1);
  std::vector<HANDLE> handles;
  const auto deadline = std::chrono::steady_clock::now() + kMaxDuration;
  int registrations = 0;
  while (registrations < kMaxRegistrations && kills < kKills &&
         std::chrono::steady_clock::now() < deadline) {
    const int i = registrations++;
    const std::u16string name = u"n" + platform::core::to_device(std::to_string(i));
    // Some are due already and fire at once, some a moment later.
    handles.push_back(
        register_notification(recorder.application(), &name, device_time_in(ahead(random))));
  }
  done = true;
  killer.join();

  // The last one killed may still hold its lock on its way out; then a service that really runs
  // finishes the work, and whatever it leaves pending is lost.
  ASSERT_TRUE(device.stop_service());
  ASSERT_EQ(run_tool({"start"}).status, 0);
  auto* db = platform::notify::shared();
  ASSERT_TRUE(wait_until(
      [&] {
        const auto all = db->all();
        return all && std::all_of(all->begin(), all->end(),
                                  [](const auto& n) { return n.status == CNS_SIGNALLED; });
      },
      std::chrono::seconds(60)));
  // A stopped service has written the records of all its starts; each started program leaves
  // its own record too, once it has run.
  ASSERT_EQ(run_tool({"stop"}).status, 0);
  const std::size_t logged = log_fields("start").size();
  ASSERT_TRUE(recorder.wait_for_runs(logged));

  const auto all = db->all().value();
  EXPECT_EQ(all.size(), static_cast<std::size_t>(registrations)) << "a registration was lost";
  for (const auto& n : all) EXPECT_FALSE(n.claimed) << "left unconfirmed by a stopped service";
  // The claims' records and their settlements must all still be in the bounded log.
  ASSERT_EQ(db->log_after(0).value().front().id, 1) << "the event log was trimmed";
  // Handles settled by a service that found its predecessor's claim unconfirmed.
  const auto handles_logged = [](const char* kind) {
    std::set<long long> out;
    for (const auto& fields : log_fields(kind)) {
      const std::size_t at = fields.find("\"handle\":");
      if (at != std::string::npos) out.insert(std::atoll(fields.c_str() + at + 9));
    }
    return out;
  };
  const std::set<long long> unconfirmed = handles_logged("unconfirmed");
  const std::size_t reclaimed = log_fields("reclaimed").size();
  std::map<std::string, int> fired;
  for (const auto& run : recorder.runs()) ++fired[run.argument];
  std::set<std::string> registered;
  for (int i = 0; i < registrations; ++i) registered.insert("n" + std::to_string(i));
  int missed = 0;
  for (int i = 0; i < registrations; ++i) {
    const std::string name = "n" + std::to_string(i);
    const auto it = fired.find(name);
    if (it == fired.end()) {
      ++missed;
      // Only a claim found unconfirmed can be lost: it may have been started just before the
      // kill, so it is not fired again. Every other claim a kill left behind was reclaimed.
      EXPECT_TRUE(unconfirmed.count(handle_number(handles[static_cast<std::size_t>(i)])))
          << name << " was lost without an \"unconfirmed\" record";
    } else {
      EXPECT_EQ(it->second, 1) << name << " fired more than once";
    }
  }
  for (const auto& [name, count] : fired) EXPECT_TRUE(registered.count(name)) << name;
  // A kill between a claim and its start loses that one start, never more.
  EXPECT_LE(missed, kills.load());
  RecordProperty("registrations", registrations);
  RecordProperty("kills", kills.load());
  RecordProperty("missed", missed);
  RecordProperty("unconfirmed", static_cast<int>(unconfirmed.size()));
  RecordProperty("reclaimed", static_cast<int>(reclaimed));
  EXPECT_EQ(db->integrity_check().value_or("unreadable"), "ok");
}

}  // namespace
}  // namespace morrowset::test
