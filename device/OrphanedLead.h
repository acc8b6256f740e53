// Settling a start whose service ended while its lead child waited to be released: the child
// execs the device tool with the orphaned-lead command, which starts the program only if the
// claim was committed for this very process, as the service would have at its instant.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace device {

// The first argument that makes the device tool settle an orphaned lead.
inline constexpr std::string_view kOrphanedLeadCommand = "orphaned-lead";

// The command (the tool's file first) a lead child execs in place of the start when its
// service is gone; the program and its argv follow it.
std::vector<std::string> orphaned_lead_command(const std::string& tool, std::int64_t key,
                                               std::int64_t due);

// Runs the command from the tool's argv: waits for the due instant, then execs the program when
// the claim on the key names this process and was not given back or removed; otherwise exits 0.
// Returns only on a failure: the exit status, after a reported line.
int settle_orphaned_lead(int argc, char** argv);

}  // namespace device
