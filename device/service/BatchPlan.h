// Which pending notifications the service fires next, as one batch: those due near the earliest
// pending one, read in its local time, and of them those within the batch's lead. The lead grows
// with the batch and takes in those it reaches, until it reaches no more, so that the whole batch
// is prepared within its lead.
#pragma once
#include <cstddef>
#include <functional>
#include <vector>

#include "device/service/Firings.h"
#include "platform/core/Clocks.h"
#include "platform/notify/Database.h"

namespace device::service {

// The most firings one batch claims and starts together.
inline constexpr std::size_t kMaxBatch = 4096;

// The lead of a batch of `count` firings (Firings::lead).
using LeadFor = std::function<platform::core::Ticks(std::size_t count)>;

struct BatchPlan {
  enum class Next {
    Fire,     // `batch` is due within its lead: prepare it now
    Wait,     // the earliest is further than its lead: the timer goes off at `timer_at`
    Nothing,  // nothing is pending
    Settled,  // only notifications that cannot fire were found, and settled: look again
    Failed,   // the database failed; `failure` says what could not be done (last error set)
  };
  Next next = Next::Nothing;
  std::vector<Firings::Due> batch;    // Fire: sorted by instant, ties in the order read
  platform::core::HostTime earliest;  // Fire, Wait: the earliest one's due instant
  platform::core::HostTime timer_at;  // Wait
  const char* failure = nullptr;      // Failed
};

// Of `due` (in any order), the batch to fire at `now`, or when to look again.
BatchPlan plan_batch(std::vector<Firings::Due> due, const LeadFor& lead,
                     platform::core::HostTime now);

// Reads the pending notifications near the earliest (within LeadPolicy::kMaxLead of its local
// start time, and the span of a repeated hour when it falls in the second pass), their device
// instants made host instants by the device clock's `offset`, then plans as plan_batch does. A
// record whose start time cannot be placed is settled on the way ("skip").
BatchPlan plan_next_batch(platform::notify::Database& db, platform::core::Ticks offset,
                          const LeadFor& lead);

}  // namespace device::service
