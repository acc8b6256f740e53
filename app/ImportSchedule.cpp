// --import FILE: the stored schedule replaced with a file's entries, whole or not at all.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/ErrorLine.h"
#include "app/ScheduleOptions.h"
#include "ktmw32.h"
#include "schedule/ScheduleText.h"
#include "store/NotificationStore.h"
#include "windows.h"

namespace {

// Far more than the longest line an entry can come from: a longer one is not read on, so no
// input (a device file without line ends, say) takes the memory it would fill.
constexpr std::size_t kLongestLine = 16384;

struct CImportedEntry {
  CScheduleEntry m_entry;
  int m_line;
};

// The file's entries, every line checked; false after one line on stderr.
bool ReadEntriesFrom(std::FILE* input, const std::string& name,
                     std::vector<CImportedEntry>& entries) {
  std::string line;
  int number = 1;
  bool ended = false;
  while (!ended) {
    const int c = std::getc(input);
    if (c == EOF) {
      if (std::ferror(input)) {
        ErrorLine("cannot read " + name + ": " + std::strerror(errno));
        return false;
      }
      if (line.empty()) {
        break;
      }
      ended = true;
    } else if (c != '\n') {
      if (line.size() == kLongestLine) {
        ErrorLine(name + ":" + std::to_string(number) +
                  ": the line is too long for an entry; the schedule is unchanged");
        return false;
      }
      line += static_cast<char>(c);
      continue;
    }
    CImportedEntry imported{CScheduleEntry(), number};
    std::string why;
    const ScheduleLine kind = ParseScheduleLine(line, imported.m_entry, why);
    if (kind == ScheduleLine::Bad) {
      ErrorLine(name + ":" + std::to_string(number) + ": " + why + "; the schedule is unchanged");
      return false;
    }
    if (kind == ScheduleLine::Entry) {
      entries.push_back(imported);
    }
    line.clear();
    ++number;
  }
  return true;
}

// Apply's calls, in Apply's order, within the open transaction. False after one line on stderr.
bool StoreEntries(const std::vector<CImportedEntry>& entries) {
  if (FAILED(ClearTriggers(TRUE))) {
    ErrorLine("cannot clear the stored schedule: " + LastErrorText() +
              "; the schedule is unchanged");
    return false;
  }
  for (const CImportedEntry& imported : entries) {
    if (!CreateTrigger(imported.m_entry, FALSE)) {
      ErrorLine("the entry of line " + std::to_string(imported.m_line) +
                " cannot be stored: " + LastErrorText() + "; the schedule is unchanged");
      return false;
    }
  }
  return true;
}

}  // namespace

int ImportSchedule(LPCWSTR file) {
  const bool fromInput = wcscmp(file, u"-") == 0;
  const std::string path = HostText(file);
  const std::string name = fromInput ? "standard input" : path;
  std::FILE* input = fromInput ? stdin : std::fopen(path.c_str(), "rb");
  if (input == nullptr) {
    ErrorLine("cannot read " + name + ": " + std::strerror(errno));
    return SCHEDULE_OPTION_FAILED;
  }
  std::vector<CImportedEntry> entries;
  const bool read = ReadEntriesFrom(input, name, entries);
  if (!fromInput) {
    (void)std::fclose(input);
  }
  if (!read) {
    return SCHEDULE_OPTION_FAILED;
  }

  // One transaction, as Apply's command is one: a kill at any step leaves the old schedule.
  HANDLE transaction = CreateTransaction(nullptr, nullptr, 0, 0, 0, 0, nullptr);
  if (transaction == INVALID_HANDLE_VALUE) {
    ErrorLine("cannot store the schedule: " + LastErrorText() + "; the schedule is unchanged");
    return SCHEDULE_OPTION_FAILED;
  }
  bool stored = StoreEntries(entries);
  if (!stored) {
    (void)RollbackTransaction(transaction);
  } else if (!CommitTransaction(transaction)) {
    ErrorLine("cannot store the schedule: " + LastErrorText() + "; the schedule is unchanged");
    stored = false;
  }
  (void)CloseHandle(transaction);
  return stored ? SCHEDULE_OPTION_DONE : SCHEDULE_OPTION_FAILED;
}
