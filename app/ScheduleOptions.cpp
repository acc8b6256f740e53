// Telling --export and --import apart, with their arguments.
#include "app/ScheduleOptions.h"

#include "app/ErrorLine.h"
#include "windows.h"

namespace {

// The option word alone, or followed by a space and what the start-up joined after it.
LPCWSTR AfterWord(LPCWSTR lpCmdLine, LPCWSTR word) {
  const std::size_t length = wcslen(word);
  if (lpCmdLine == nullptr || wcsncmp(lpCmdLine, word, length) != 0) {
    return nullptr;
  }
  const WCHAR next = lpCmdLine[length];
  if (next == 0) {
    return lpCmdLine + length;
  }
  return next == u' ' ? lpCmdLine + length + 1 : nullptr;
}

}  // namespace

BOOL IsScheduleOption(LPCWSTR lpCmdLine) {
  return AfterWord(lpCmdLine, u"--export") != nullptr ||
         AfterWord(lpCmdLine, u"--import") != nullptr;
}

int RunScheduleOption(LPCWSTR lpCmdLine) {
  if (LPCWSTR rest = AfterWord(lpCmdLine, u"--export")) {
    if (rest[0] != 0) {
      ErrorLine("--export takes no argument (see morrowset --help)");
      return SCHEDULE_OPTION_USAGE;
    }
    return ExportSchedule();
  }
  LPCWSTR file = AfterWord(lpCmdLine, u"--import");
  if (file == nullptr || file[0] == 0) {
    ErrorLine("--import needs a FILE, or - for standard input (see morrowset --help)");
    return SCHEDULE_OPTION_USAGE;
  }
  return ImportSchedule(file);
}
