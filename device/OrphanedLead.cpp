// The orphaned lead child's one decision: start its program or not.
#include "device/OrphanedLead.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "device/HostInstant.h"
#include "device/Report.h"
#include "platform/core/Clock.h"
#include "platform/notify/Database.h"

namespace device {
namespace {

// The database busy for longer than a busy wait covers is tried a few times more.
constexpr int kReadAttempts = 5;
constexpr auto kReadPause = std::chrono::milliseconds(200);

std::optional<std::int64_t> number(const char* text) {
  std::int64_t value = 0;
  const char* end = text + std::strlen(text);
  const auto [at, error] = std::from_chars(text, end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

// Whether the claim on key stands for this process; null when the database cannot tell.
std::optional<bool> claim_stands(std::int64_t key) {
  for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
    if (auto* db = platform::notify::shared()) {
      if (const auto held = db->claimed_for(key, ::getpid())) return held;
    }
    std::this_thread::sleep_for(kReadPause);
    platform::notify::reset_shared();
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> orphaned_lead_command(const std::string& tool, std::int64_t key,
                                               std::int64_t due) {
  return {tool, std::string(kOrphanedLeadCommand), std::to_string(key), std::to_string(due)};
}

int settle_orphaned_lead(int argc, char** argv) {
  set_report_name("morrowset-device " + std::string(kOrphanedLeadCommand));
  // tool, command, key, due, program, argv[0] of the program, its arguments.
  if (argc < 6) return report("expects a key, a due instant, a program and its arguments");
  const auto key = number(argv[2]);
  const auto due = number(argv[3]);
  if (!key || !due) return report("expects a key and a due instant as numbers");
  // The claim is looked at only now the service is gone: its last transaction is settled.
  const auto stands = claim_stands(*key);
  if (!stands) return report_last_error("cannot tell whether the claim stands; not started");
  if (!*stands) return 0;
  const timespec at = to_timespec(*due);
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  // Removed or replaced while it waited, as the service would have found at the instant.
  const auto still = claim_stands(*key);
  if (!still || !*still) return 0;
  platform::notify::reset_shared();
  ::execv(argv[4], argv + 5);
  const int error = errno;
  return report(std::string("cannot start \"") + argv[4] +
                "\": " + std::generic_category().message(error));
}

}  // namespace device
