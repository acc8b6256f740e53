// Firing notifications one at a time: each is claimed (committed) a lead ahead of its start
// time, started at the exact instant unless removed or replaced meanwhile, and confirmed with
// its log record once the round of planning ends.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "device/LeadPolicy.h"
#include "device/RunningPrograms.h"
#include "platform/notify/Database.h"
#include "platform/system/Spawn.h"
#include "wintypes.h"

namespace device {

class Firings {
 public:
  // One notification on its way to being started.
  struct Firing {
    platform::notify::Notification n;
    std::int64_t due = 0;  // host instant
    bool late = false;     // already past when the service looked
    std::optional<std::string> host_path;
    std::int64_t prepared = 0;    // ticks the preparation took
    std::int64_t woke_ahead = 0;  // ticks between the plan's start and the due instant
    std::int64_t fired_at = 0;
    bool withdrawn = false;  // removed or replaced while it waited for its instant
    std::optional<platform::process::Child> child;
    DWORD error = 0;
    std::string detail;
  };

  Firings(platform::notify::Database& db, RunningPrograms& running)
      : m_db(db), m_running(running) {}

  // How long ahead of a start time its preparation begins (LeadPolicy), in clock ticks.
  std::int64_t lead() const { return m_lead.lead(); }
  // The claims made so far.
  std::int64_t fired() const { return m_fired; }

  // Resolves the program and claims n (committed), waking a suspended device; `looked` is when
  // this round of planning began, and a due before it is late. Null when the claim did not
  // happen (not pending, gone, or the database failed).
  std::optional<Firing> prepare(const platform::notify::Notification& n, std::int64_t due,
                                std::int64_t looked);
  // Waits for the due instant unless late, then starts the program (no database write).
  void launch(Firing& f);
  // Confirms the claim with the start, the failure to start or the withdrawal as its record.
  void record(const Firing& f);

 private:
  platform::notify::Database& m_db;
  RunningPrograms& m_running;
  LeadPolicy m_lead;
  std::int64_t m_fired = 0;
};

}  // namespace device
