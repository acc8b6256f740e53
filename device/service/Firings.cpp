// Preparing a batch of firings, starting them on their instants through their lead children,
// and recording them.
#include "device/service/Firings.h"

#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>
#include <vector>

#include "device/Records.h"
#include "device/Report.h"
#include "device/WallTime.h"
#include "device/service/OrphanedLead.h"
#include "platform/core/Clocks.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/host/ErrnoCode.h"
#include "platform/host/Programs.h"
#include "platform/notify/DeviceState.h"
#include "platform/notify/EventKinds.h"
#include "platform/notify/JsonText.h"
#include "platform/system/Paths.h"
#include "winerror.h"

namespace device::service {
namespace {

namespace clk = platform::core;
namespace host = platform::host;
namespace notify = platform::notify;

// How long before its instant a firing is looked at once more for a removal or replacement: a
// read of each costs tens of microseconds.
constexpr clk::Ticks kLastLook{std::chrono::milliseconds{2}};

double to_ms(clk::Ticks span) { return std::chrono::duration<double, std::milli>(span).count(); }

void sleep_until(clk::HostTime instant) {
  const timespec at = clk::to_timespec(instant);
  // Timer slack would add tens of microseconds to this one sleep.
  (void)::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  while (::clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
  (void)::prctl(PR_SET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
}

void fail_from(Firings::Firing& f) {
  f.error = GetLastError();
  f.detail = platform::describe_last_error();
}

}  // namespace

Firings::Firings(notify::Database& db, RunningPrograms& running, std::filesystem::path folder,
                 host::LeadWords& words)
    : m_db(db),
      m_running(running),
      m_folder(std::move(folder)),
      m_words(words),
      m_tool(host::own_executable()) {
  if (m_tool) {
    m_forker = host::LeadForker::start({*m_tool, host::kLeadForkerCommand}, m_words);
    if (!m_forker) (void)report_last_error("cannot start the lead forker; the service forks");
  }
}

std::vector<Firings::Firing> Firings::prepare(const std::vector<Due>& batch, HostTime looked) {
  const HostTime began = clk::HostClock::now();
  std::vector<Firing> firings;
  firings.reserve(batch.size());
  std::vector<notify::Database::ClaimRequest> requests;
  requests.reserve(batch.size());
  for (const Due& d : batch) {
    // Every word in use (never, while batches are kept to half of them): the rest wait.
    const auto ticket = m_words.take(d.n.key, d.due);
    if (!ticket) break;
    Firing f;
    f.n = d.n;
    f.due = d.due;
    f.late = d.due < looked;
    // Resolved and forked before the claim, so that only the exec stands between the claim and
    // the start, and no claim is ever committed without the child that carries it out.
    f.host_path = platform::system::resolve_program(d.n.application);
    if (!f.host_path) {
      fail_from(f);
    } else if (!m_tool) {
      f.error = ERROR_FILE_NOT_FOUND;
      f.detail = "cannot find the device tool that settles an orphaned start";
    } else {
      f.request.program = *f.host_path;
      f.request.argv = {*f.host_path};
      if (d.n.has_arguments) f.request.argv.push_back(platform::core::to_host(d.n.arguments));
      f.request.device_folder = m_folder;
      f.lead = fork_lead(f, *ticket);
      if (!f.lead) fail_from(f);
    }
    if (!f.lead) m_words.free(*ticket);
    requests.push_back({d.n.key, d.due, f.lead ? f.lead->pid() : 0});
    firings.push_back(std::move(f));
  }
  const auto claimed = m_db.claim_all(requests);
  std::vector<Firing> out;
  if (!claimed) {
    // The children's destructors withdraw them: nothing was claimed.
    (void)report_last_error("cannot claim the notifications due");
    return out;
  }
  out.reserve(firings.size());
  for (std::size_t i = 0; i < firings.size(); ++i) {
    if (!(*claimed)[i]) continue;  // withdrawn as it goes
    Firing& f = firings[i];
    // One that could not be released (killed meanwhile) is withdrawn by it: the service starts
    // its program itself at the instant (settle()).
    if (f.lead) (void)f.lead->release();
    ++m_fired;
    out.push_back(std::move(f));
  }
  if (!out.empty()) {
    const auto power = platform::notify::power_state();
    if (power && *power == notify::PowerState::Suspended)
      (void)platform::notify::set_power_state(notify::PowerState::Unattended, "notification");
  }
  const Ticks prepared = clk::HostClock::now() - began;
  m_lead.prepared(prepared, firings.size());
  for (Firing& f : out) {
    f.prepared = prepared;
    f.woke_ahead = f.due - looked;
  }
  return out;
}

void Firings::launch(std::vector<Firing>& batch) {
  // In the order of their instants: one look shortly before each instant not yet looked at.
  std::vector<Firing*> order;
  order.reserve(batch.size());
  for (Firing& f : batch) order.push_back(&f);
  std::stable_sort(order.begin(), order.end(),
                   [](const Firing* a, const Firing* b) { return a->due < b->due; });
  for (Firing* f : order) {
    if (!f->lead || f->late) continue;
    if (f->due - clk::HostClock::now() > kLastLook) sleep_until(f->due - kLastLook);
    // Its child is starting it already: a look now would only slow the others down.
    if (clk::HostClock::now() >= f->due) continue;
    // Removed or replaced (a replacement is pending again) during the lead: not to be started.
    // Only an unknown handle, not a read failure, withdraws.
    const auto now = m_db.get(f->n.key);
    if ((now ? !now->claimed : GetLastError() == ERROR_INVALID_HANDLE) && f->lead->withdraw()) {
      f->withdrawn = true;
    }
  }
  for (Firing* f : order) {
    if (!f->lead) {
      f->fired_at = clk::HostClock::now();
      continue;
    }
    if (!f->withdrawn) settle(*f);
  }
}

void Firings::settle(Firing& f) {
  HostTime from = std::max(f.due, clk::HostClock::now());
  int taken_over = 0;
  for (;;) {
    const host::LeadStart::Outcome outcome =
        f.lead->wait(std::max(f.due, clk::HostClock::now()) + kTakeOverAfter);
    // Ended without taking its word, or withdrawn when it could not be released.
    bool take_over = !outcome.pending && !outcome.started && outcome.error == 0;
    if (outcome.pending) {
      const bool overdue = clk::HostClock::now() - from > kGiveUpAfter;
      if (!f.lead->stopped() && !overdue) continue;
      take_over = f.lead->withdraw();
      if (!take_over && !overdue) continue;
      if (!take_over) {
        // It took its word and stopped short of the exec: the program starts when it goes on.
        f.fired_at = clk::HostClock::now();
        f.pid = f.lead->pid();
        m_running.add(f.pid, f.n.key, f.n.application);
        return;
      }
    }
    if (take_over) {
      // Children that keep dying (a host short of memory) are not made without end.
      if (++taken_over > kMostTakeOvers) {
        host::fail_from_errno(ECHILD, "the lead children of \"" + *f.host_path + "\" were killed");
        fail_from(f);
        f.fired_at = clk::HostClock::now();
        return;
      }
      if (!start_itself(f)) return;
      from = clk::HostClock::now();
      continue;
    }
    f.fired_at = outcome.at ? *outcome.at : clk::HostClock::now();
    if (outcome.started) {
      f.pid = f.lead->pid();
      m_running.add(f.pid, f.n.key, f.n.application);
    } else {
      host::fail_from_errno(outcome.error, "cannot start \"" + *f.host_path + "\"");
      fail_from(f);
    }
    return;
  }
}

bool Firings::start_itself(Firing& f) {
  f.by_service = true;
  // Through a lead child of its own, released at once: only a word taken by a child says that
  // a start was made, so a kill of the service here still leaves the next one knowing.
  const auto ticket = m_words.take(f.n.key, f.due);
  std::optional<host::LeadStart> lead;
  if (ticket) {
    lead = fork_lead(f, *ticket);
  } else {
    host::fail_from_errno(EAGAIN, "no lead word is free");
  }
  if (!lead || !lead->release()) {
    fail_from(f);
    f.fired_at = clk::HostClock::now();
    return false;
  }
  // The withdrawn child's word is given back only now: until then it said "not started".
  f.lead = std::move(lead);
  return true;
}

std::optional<host::LeadStart> Firings::fork_lead(const Firing& f,
                                                  const host::LeadWords::Ticket& ticket) {
  std::string command = *f.host_path;
  if (f.request.argv.size() > 1) command += " " + f.request.argv[1];
  // The child has its own copies once forked; the service's close at the block's end.
  const ProgramOutput::Streams output = m_running.output_for(f.n, command);
  host::SpawnRequest request = f.request;
  request.stdout_fd = output.out.get();
  request.stderr_fd = output.err.get();
  auto lead = host::LeadStart::fork(request, f.due, orphaned_lead_command(*m_tool), m_words,
                                    ticket, m_forker ? &*m_forker : nullptr);
  // Said after the fork: the child was forked here meanwhile, so no start waited for the line.
  if (const auto failure = m_forker ? m_forker->take_failure() : std::nullopt)
    report(*failure + "; the service forked the child itself");
  return lead;
}

void Firings::record(const std::vector<Firing>& batch) {
  std::vector<notify::Database::Settlement> settlements;
  settlements.reserve(batch.size());
  for (const Firing& f : batch) {
    if (f.withdrawn) {
      settlements.push_back({f.n.key, std::string(notify::event_kind::kWithdrawn),
                             notify::JsonLine()
                                 .number("handle", handle_value(f.n.key))
                                 .host_text("due", format_wall_time(f.n.start))
                                 .str()});
      continue;
    }
    notify::JsonLine fields;
    fields.number("handle", handle_value(f.n.key))
        .text("application", f.n.application)
        .host_text("due", format_wall_time(f.n.start))
        .real("exec_lateness_ms", to_ms(f.fired_at - f.due))
        .boolean("late", f.late || f.fired_at - f.due > kLateAfter)
        .host_text("by", f.by_service ? "service" : "lead")
        .real("woke_ahead_ms", to_ms(f.woke_ahead))
        .real("prepared_ms", to_ms(f.prepared));
    if (f.pid > 0) {
      fields.number("pid", f.pid);
      settlements.push_back({f.n.key, std::string(notify::event_kind::kStart), fields.str()});
    } else {
      fields.number("error", f.error).host_text("detail", f.detail);
      settlements.push_back({f.n.key, std::string(notify::event_kind::kStartFailed), fields.str()});
    }
  }
  if (!settlements.empty() && !m_db.confirm_all(settlements))
    (void)report_last_error("cannot confirm the starts");
}

}  // namespace device::service
