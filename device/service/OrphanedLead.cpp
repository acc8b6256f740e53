// The orphaned lead child's one decision: start its program or not.
#include "device/service/OrphanedLead.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "device/Report.h"
#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/host/LeadWords.h"
#include "platform/notify/Database.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "platform/system/Paths.h"

namespace device::service {
namespace {

namespace host = platform::host;
namespace notify = platform::notify;

// The database busy for longer than a busy wait covers is tried a few times more.
constexpr int kReadAttempts = 5;
constexpr auto kReadPause = std::chrono::milliseconds(200);

// The claim naming `pid` as its lead; null inside when there is none, null outside when the
// database cannot tell.
std::optional<std::optional<notify::Database::Claim>> claim_of(pid_t pid) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (auto* db = notify::shared()) {
      if (const auto claims = db->claimed()) {
        for (const notify::Database::Claim& c : *claims) {
          if (c.lead && *c.lead == pid) return c;
        }
        return std::optional<notify::Database::Claim>();
      }
    }
    std::this_thread::sleep_for(kReadPause);
    notify::reset_shared();
  }
  return std::nullopt;
}

// A decision not to start, said: exit status 0, for nothing went wrong.
int nothing(std::string_view why) {
  (void)report(std::string(why) + "; nothing started");
  return 0;
}

}  // namespace

std::vector<std::string> orphaned_lead_command(const std::string& tool) {
  return {tool, std::string(kOrphanedLeadCommand)};
}

int settle_orphaned_lead(int argc, char** /*argv*/) {
  set_report_name("morrowset-device " + std::string(kOrphanedLeadCommand));
  set_report_sink([](const std::string& line) {
    if (auto* db = notify::shared())
      (void)db->log(notify::event_kind::kComplaint,
                    notify::JsonLine().host_text("line", line).str());
  });
  const pid_t self = ::getpid();
  const std::string who = "process " + std::to_string(self);
  // What it starts, and when, is the claim's: a command line can say nothing of it.
  if (argc != 2) return nothing("takes no arguments (" + who + ")");
  const auto folder = notify::directory();
  if (!folder) return report_last_error("cannot find the device folder; nothing started");
  auto words = host::LeadWords::open(*folder / notify::kLeadWordsName, false);
  if (!words) return report_last_error("cannot read the lead words; nothing started");
  const auto ticket = words->waiting_for(self);
  if (!ticket) return nothing("no lead word waits for " + who);
  // The claim is looked at only now the service is gone: its last transaction is settled.
  const auto claim = claim_of(self);
  if (!claim) return report_last_error("cannot tell whether the claim stands; nothing started");
  if (!*claim) return nothing("no claim names " + who);
  const notify::Database::Claim& c = **claim;
  if (c.n.key != words->key(*ticket) || !c.due || *c.due != words->due(*ticket))
    return nothing("the claim naming " + who + " is not the one its lead word was made for");
  const auto program = platform::system::resolve_program(c.n.application);
  if (!program) {
    return report_last_error("cannot start \"" + platform::core::to_host(c.n.application) + "\"");
  }
  std::vector<std::string> args{*program};
  if (c.n.has_arguments) args.push_back(platform::core::to_host(c.n.arguments));
  const timespec at = platform::core::to_timespec(*c.due);
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  // Removed or replaced while it waited, as the service would have found at the instant.
  const auto still = claim_of(self);
  if (!still || !*still || (*still)->n.key != c.n.key || (*still)->due != c.due)
    return nothing("the claim naming " + who + " was given back or removed");
  if (!words->decide(*ticket, host::LeadWords::State::Executing))
    return nothing("the next service took over the start of " + who);
  // The kernel's clock, as a lead child writes it.
  words->set_exec_time(*ticket, platform::core::read_host_clocks().realtime);
  set_report_sink(nullptr);
  notify::reset_shared();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  const int error = errno;
  return report("cannot start \"" + args[0] + "\": " + std::generic_category().message(error));
}

}  // namespace device::service
