// What a lead child (LeadStart.h) does once it exists, whoever forked it: the service itself, or
// the small forking process it keeps (LeadForker.h). It takes over only system calls, so that
// it may run in a child of any process.
#pragma once
#include "platform/core/Clocks.h"
#include "platform/host/LeadWords.h"

namespace platform::host {

// The byte that releases a lead child, and the one that ends it unreleased (a child its maker
// never told of: LeadForker.h).
inline constexpr char kLeadGo = 'g';
inline constexpr char kLeadDrop = 'x';

struct LeadChildPlan {
  const char* program = nullptr;
  char* const* argv = nullptr;
  char* const* envp = nullptr;
  char* const* orphan_argv = nullptr;  // its file first
  core::HostTime at;                   // when to exec
  int go_fd = -1;      // read end the release comes on; closed unreleased, the orphan runs
  int status_fd = -1;  // write end: closed by a successful exec, an errno by a failed one
  int stdout_fd = -1;  // the program's stdout and stderr; -1 keeps the child's own
  int stderr_fd = -1;
  LeadWords* words = nullptr;
  LeadWords::Ticket ticket;
};

// In the fresh child: sets it up as spawn_program() sets up a program (a session of its own, stdin
// from /dev/null, descriptors 0-2 only, default signals), waits for the release, sleeps to the
// instant and execs the program when it takes its word; else ends, or runs the orphan program.
[[noreturn]] void become_lead_child(const LeadChildPlan& plan);

}  // namespace platform::host
