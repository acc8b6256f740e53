// Reading the device's event log in the end-to-end tests.
#include "tests/app/e2e/EventLog.h"

#include <sstream>

#include "tests/support/Programs.h"

namespace morrowset::test {

// Runs the device tool and splits its output into lines, which tests search with FindLine and
// print with Joined when a check fails.
std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  std::istringstream text(run_tool({"log", "--json"}).out);
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  return lines;
}

// The line at from is included, so chained searches need a strictly greater index to prove order.
// An empty fragment list matches the first line looked at.
long FindLine(const std::vector<std::string>& lines, long from,
              const std::vector<std::string>& fragments) {
  for (std::size_t i = static_cast<std::size_t>(from < 0 ? 0 : from); i < lines.size(); ++i) {
    bool all = true;
    for (const std::string& f : fragments) all = all && lines[i].find(f) != std::string::npos;
    if (all) return static_cast<long>(i);
  }
  return -1;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

}  // namespace morrowset::test
