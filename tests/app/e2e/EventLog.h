// The device's event log as the end-to-end tests read it: its lines, and a line found by what it
// holds.
#pragma once
#include <string>
#include <vector>

namespace morrowset::test {

// The log's records in order, one JSON line each, from `morrowset-device log --json`.
std::vector<std::string> LogLines();

// The index of the first line at or after `from` (the first line when `from` is negative) that
// holds every fragment, or -1.
long FindLine(const std::vector<std::string>& lines, long from,
              const std::vector<std::string>& fragments);

// The lines, each ended by a newline: the whole log for a failure's message.
std::string Joined(const std::vector<std::string>& lines);

}  // namespace morrowset::test
