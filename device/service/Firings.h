// Firing the notifications due within the lead, as one batch: each gets a lead child, made by
// the service's lead forker (platform/host/LeadForker.h) or, when it cannot, forked by the
// service itself (platform/host/LeadStart.h); all are claimed in one transaction naming their
// lead children, and the children are released to start their programs together at their
// instants; those removed or replaced meanwhile are withdrawn, and all are confirmed with their
// log records in one transaction once started. A claim is committed only with its lead child
// waiting, and a released child starts its program whatever becomes of the service, so a kill at
// any moment neither loses a firing whose program has not started nor repeats one (see Recovery.h).
//
// The service waits for no child without a bound. A child that ended without taking its word
// (killed), or is stopped kTakeOverAfter past its instant, or has not exec'd kGiveUpAfter past
// it, has its word taken by the service, which ends it and starts the program itself, through
// a new lead child released at once (so that a start is only ever made by taking a word), up
// to kMostTakeOvers times. A start
// more than kLateAfter after its instant is logged "late":true, whatever made it so; "by" says
// whether the lead child or the service started it.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "device/service/LeadPolicy.h"
#include "device/service/RunningPrograms.h"
#include "platform/core/Clocks.h"
#include "platform/host/LeadForker.h"
#include "platform/host/LeadStart.h"
#include "platform/host/LeadWords.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/notify/Database.h"
#include "wintypes.h"

namespace device::service {

class Firings {
 public:
  using HostTime = platform::core::HostTime;
  using Ticks = platform::core::Ticks;
  static constexpr Ticks kLateAfter{std::chrono::milliseconds{20}};
  static constexpr Ticks kTakeOverAfter{std::chrono::milliseconds{10}};
  static constexpr Ticks kGiveUpAfter{std::chrono::milliseconds{1000}};
  // The most lead children the service makes in place of killed ones, for one firing.
  static constexpr int kMostTakeOvers = 3;

  // One notification on its way to being started.
  struct Firing {
    platform::notify::Notification n;
    HostTime due;
    bool late = false;  // already past when the service looked
    std::optional<std::string> host_path;
    Ticks prepared{0};    // how long the batch's preparation took
    Ticks woke_ahead{0};  // from the plan's start to the due instant
    HostTime fired_at;
    bool withdrawn = false;                // removed or replaced while it waited for its instant
    platform::host::SpawnRequest request;  // without its output, given at each fork
    std::optional<platform::host::LeadStart> lead;
    bool by_service = false;  // the service started it, its lead child having not
    pid_t pid = -1;           // the started program
    DWORD error = 0;
    std::string detail;
  };
  // A notification due within the lead, with its due host instant.
  struct Due {
    platform::notify::Notification n;
    HostTime due;
  };

  // `folder` is the device folder the service serves, named to every program it starts; `words`
  // are the lead words the service keeps there. Starts the small process that forks the lead
  // children (platform/host/LeadForker.h); without one (said on stderr), the service forks
  // them itself.
  Firings(platform::notify::Database& db, RunningPrograms& running, std::filesystem::path folder,
          platform::host::LeadWords& words);

  // How long ahead of a start time a batch of `count` begins its preparation.
  Ticks lead(std::size_t count = 1) const { return m_lead.lead(count); }
  // The claims made so far.
  std::int64_t fired() const { return m_fired; }

  // Resolves the programs, forks their lead children and claims the batch (committed), waking a
  // suspended device; `looked` is when this round of planning began, and a due before it is
  // late. Returns the claimed ones (none when the database failed); the others, no longer
  // pending, are left alone.
  std::vector<Firing> prepare(const std::vector<Due>& batch, HostTime looked);
  // Withdraws those removed or replaced just before their instants, then waits for the rest to
  // start, starting itself what their lead children did not (no database write).
  void launch(std::vector<Firing>& batch);
  // Confirms the claims with the start, the failure to start or the withdrawal as their records.
  void record(const std::vector<Firing>& batch);

 private:
  // Forks the lead child of a firing, its word `ticket`, its output the program's.
  std::optional<platform::host::LeadStart> fork_lead(
      const Firing& f, const platform::host::LeadWords::Ticket& ticket);
  // Waits for one released lead child, within the bounds above.
  void settle(Firing& f);
  // Starts the program of a firing whose lead child's word the service took, through a new lead
  // child released at once; false, with the failure in the firing, when it could not.
  bool start_itself(Firing& f);

  platform::notify::Database& m_db;
  RunningPrograms& m_running;
  std::filesystem::path m_folder;
  platform::host::LeadWords& m_words;
  LeadPolicy m_lead;
  std::optional<std::string> m_tool;  // this executable, which settles an orphaned lead child
  std::optional<platform::host::LeadForker> m_forker;  // when it could be started
  std::int64_t m_fired = 0;
};

}  // namespace device::service
