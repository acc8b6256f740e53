// Settling a start whose service ended while its lead child waited to be released: the child
// execs the device tool with the orphaned-lead command, which starts the program only if a
// claim was committed for this very process, at that claim's instant, and only by taking the
// lead word that the child still holds waiting: so it never starts one that the next service
// took over (Recovery.h).
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace device::service {

// The first argument that makes the device tool settle an orphaned lead.
inline constexpr std::string_view kOrphanedLeadCommand = "orphaned-lead";

// The command (the tool's file first) a lead child execs in place of the start when its
// service is gone. It carries nothing of the start: that is read from the database.
std::vector<std::string> orphaned_lead_command(const std::string& tool);

// Runs the command: finds the claim that names this process and its waiting lead word, waits
// for the claim's instant, then execs the claim's program with its arguments when the claim
// still stands and the word was still to be taken. Anything else starts nothing, and is said
// (stderr and the event log) with exit status 0; returns only then, or on a failure.
int settle_orphaned_lead(int argc, char** argv);

}  // namespace device::service
