// RunCommand and the split of a command into program path and arguments.
#include "app/RunCommand.h"

#include "pm.h"
#include "windows.h"

namespace {

constexpr DWORD kPowerStateNameSize = 50;
constexpr DWORD kWakeSettleMs = 2000;
constexpr DWORD kProgramEndWaitMs = 30000;
// The size the device's start-up information has always been given; the record is otherwise zero.
constexpr DWORD kStartupInfoSize = 68;

// Copies count code units of source and terminates; target holds SCHED_COMMAND_SIZE.
void CopyUnits(WCHAR* target, const WCHAR* source, std::size_t count) {
  if (count > SCHED_COMMAND_SIZE - 1) {
    count = SCHED_COMMAND_SIZE - 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    target[i] = source[i];
  }
  target[count] = 0;
}

bool WakeIfNotOn() {
  WCHAR stateName[kPowerStateNameSize];
  DWORD powerFlags = 0;
  GetSystemPowerState(stateName, kPowerStateNameSize, &powerFlags);
  if ((powerFlags & POWER_STATE_ON) != 0) {
    return false;
  }
  SetSystemPowerState(nullptr, POWER_STATE_ON, POWER_FORCE);
  Sleep(kWakeSettleMs);
  return true;
}

struct CCommandSplit {
  WCHAR m_program[SCHED_COMMAND_SIZE];
  WCHAR m_arguments[SCHED_COMMAND_SIZE];
};

// The separator is looked for from the last backslash on, so spaces in directory names do
// no harm; arguments holding a backslash but no space after it leave no separator at all.
CCommandSplit SplitCommand(LPCWSTR command) {
  CCommandSplit split = {};
  const std::size_t length = wcslen(command);
  const WCHAR* from = wcsrchr(command, u'\\');
  const WCHAR* space = wcschr(from != nullptr ? from : command, u' ');
  if (space == nullptr) {
    CopyUnits(split.m_program, command, length);
    return split;
  }
  const auto programLength = static_cast<std::size_t>(space - command);
  CopyUnits(split.m_program, command, programLength);
  CopyUnits(split.m_arguments, space + 1, length - programLength - 1);
  return split;
}

void PressPowerOff() {
  keybd_event(VK_OFF, 0, 0, 0);
  keybd_event(VK_OFF, 0, KEYEVENTF_KEYUP, 0);
}

}  // namespace

void RunCommand(const CScheduleEntry& entry) {
  if ((entry.m_flags & SCHED_ENABLED) == 0) {
    return;
  }
  const bool woke = (entry.m_flags & SCHED_WAKE) != 0 && WakeIfNotOn();
  const bool suspendAfter = woke && (entry.m_flags & SCHED_SUSPEND) != 0;

  CCommandSplit split = SplitCommand(entry.m_command);
  STARTUPINFOW startup = {};
  startup.cb = kStartupInfoSize;
  PROCESS_INFORMATION process = {};
  const bool started = CreateProcessW(split.m_program, split.m_arguments, nullptr, nullptr, FALSE,
                                      0, nullptr, nullptr, &startup, &process) != FALSE;
  if (suspendAfter) {
    if (started) {
      WaitForSingleObject(process.hProcess, kProgramEndWaitMs);
    }
    PressPowerOff();
  }
  if (started) {
    (void)CloseHandle(process.hProcess);
    (void)CloseHandle(process.hThread);
    return;
  }
  // After the suspend keys: on a device just put back to sleep the message waits for the next wake.
  MessageBoxW(nullptr, u"Morrowset could not start program", entry.m_command, MB_OK);
}
