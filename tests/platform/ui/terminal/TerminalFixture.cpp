// The terminal dialog tests' fixture.
#include "tests/platform/ui/terminal/TerminalFixture.h"

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <sstream>

#include "tests/support/Programs.h"

namespace morrowset::test {
namespace {

// Encodes one code point in one or two bytes, so the code must stay below 0x800; 0xBE becomes the
// bytes C2 BE.
std::string utf8(unsigned code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// The tool prints one JSON object per line, so each non-empty line is parsed on its own. A failed
// run is recorded as a test failure but does not stop the caller.
std::vector<nlohmann::json> list_json() {
  const ProgramResult result = run_tool({"list", "--json"});
  EXPECT_EQ(result.status, 0) << result.err;
  std::vector<nlohmann::json> rows;
  std::istringstream lines(result.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) rows.push_back(nlohmann::json::parse(line));
  }
  return rows;
}

}  // namespace

std::string argument_string(int days, int flags, int hour, int minute, const std::string& command) {
  // The 0x80 bit keeps an empty set from becoming a NUL character. Days 0x3E, flags 0x03, 7:30
  // give U+00BE, U+0083, 'H' and '_', then the space and the command.
  return utf8(0x80u | static_cast<unsigned>(days)) + utf8(0x80u | static_cast<unsigned>(flags)) +
         static_cast<char>('A' + hour) + static_cast<char>('A' + minute) + " " + command;
}

// A failed ASSERT here returns only from this helper, so the calling test goes on.
void TerminalDialogTest::store(const std::string& arguments) {
  std::string application = (bin_dir() / "morrowset").string();
  for (char& c : application) c = c == '/' ? '\\' : c;
  const ProgramResult clock = run_tool({"clock"});
  ASSERT_EQ(clock.status, 0) << clock.err;
  // atoi stops at the first non-digit, so only the leading year of the clock's output is used.
  const int year = std::atoi(clock.out.c_str());
  const ProgramResult added =
      run_tool({"add", "--application", application, "--arguments", arguments, "--at",
                std::to_string(year + 1) + "-01-07 07:30"});
  ASSERT_EQ(added.status, 0) << added.err;
}

std::vector<StoredEntry> TerminalDialogTest::stored() const {
  std::vector<StoredEntry> entries;
  for (const nlohmann::json& row : list_json()) {
    StoredEntry entry;
    // A missing key yields the empty default, so the test fails on a comparison instead of an
    // exception.
    entry.command = row.value("command", "");
    entry.days = row.value("days", std::vector<std::string>{});
    entry.time = row.value("time", "");
    entry.options = row.value("options", std::vector<std::string>{});
    entries.push_back(entry);
  }
  return entries;
}

std::vector<std::string> TerminalDialogTest::stored_arguments() const {
  std::vector<std::string> arguments;
  for (const nlohmann::json& row : list_json()) arguments.push_back(row.value("arguments", ""));
  return arguments;
}

int count_of(const std::string& text, const std::string& needle) {
  int count = 0;
  // Matches do not overlap, and the needle must not be empty, or the search would never advance.
  for (std::size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// Rows count from 0 and the topmost match wins.
int row_of(const std::string& screen, const std::string& text) {
  std::istringstream lines(screen);
  int row = 0;
  for (std::string line; std::getline(lines, line); ++row) {
    if (line.find(text) != std::string::npos) return row;
  }
  return -1;
}

int column_of(const std::string& screen, const std::string& text) {
  std::istringstream lines(screen);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    // For "│/usr", the text "/usr" starts at byte 3 but in cell 1, because the border takes three
    // bytes.
    int cells = 0;
    // One cell per character: count the bytes that start one in UTF-8.
    for (std::size_t i = 0; i < at; ++i)
      cells += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return cells;
  }
  return -1;
}

}  // namespace morrowset::test
