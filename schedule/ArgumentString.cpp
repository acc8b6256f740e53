// The argument string in both directions: ParseArguments (the constructor) and FormatArguments.
#include "schedule/ScheduleEntry.h"

namespace {

constexpr WCHAR kSeparator = 0x0020;
constexpr BYTE kTimeBase = 0x41;
constexpr std::size_t kCommandStart = 5;
constexpr std::size_t kCommandLength = SCHED_COMMAND_SIZE - 1;

BYTE LowByte(WCHAR unit) { return static_cast<BYTE>(unit & 0xFF); }

// In 8 bits, as decoding takes it, so a time decoded from a code unit below 0x100 encodes to
// the unit it came from. The one value that would wrap to 0 (0xBF) is written as 0x0100: the
// same low 8 bits, and no terminator in the middle of the string.
WCHAR TimeUnit(BYTE value) {
  const BYTE unit = static_cast<BYTE>(value + kTimeBase);
  return unit == 0 ? WCHAR{0x0100} : WCHAR{unit};
}

}  // namespace

CScheduleEntry::CScheduleEntry(LPCWSTR arguments)
    : m_days(0), m_flags(0), m_hour(0), m_minute(0), m_command{} {
  if (arguments == nullptr) {
    return;
  }
  // Position by position, so a short string is never read past its terminator.
  for (std::size_t i = 0; i < kCommandStart - 1; ++i) {
    if (arguments[i] == 0) {
      return;
    }
  }
  if (arguments[kCommandStart - 1] != kSeparator) {
    return;
  }
  m_days = LowByte(arguments[0]);
  m_flags = LowByte(arguments[1]);
  m_hour = static_cast<BYTE>(LowByte(arguments[2]) - kTimeBase);
  m_minute = static_cast<BYTE>(LowByte(arguments[3]) - kTimeBase);
  const WCHAR* command = arguments + kCommandStart;
  for (std::size_t i = 0; i < kCommandLength && command[i] != 0; ++i) {
    m_command[i] = command[i];
  }
}

void CScheduleEntry::FormatArguments(LPWSTR buffer) const {
  buffer[0] = static_cast<WCHAR>(m_days | SCHED_MARKER);
  buffer[1] = static_cast<WCHAR>(m_flags | SCHED_MARKER);
  buffer[2] = TimeUnit(m_hour);
  buffer[3] = TimeUnit(m_minute);
  buffer[4] = kSeparator;
  std::size_t i = 0;
  for (; i < kCommandLength && m_command[i] != 0; ++i) {
    buffer[kCommandStart + i] = m_command[i];
  }
  buffer[kCommandStart + i] = 0;
}
