// Properties of the argument string over many random entries and strings (fixed seed).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "schedule/ScheduleEntry.h"

namespace {

using Units = std::u16string;

// A failure repeats on the next run, since the seed never changes.
constexpr std::uint32_t kSeed = 20261222;
constexpr int kIterations = 4000;

// GoogleTest builds a new fixture for each test, so each starts the generator from the seed again,
// whichever tests ran before it.
class ArgumentProperty : public ::testing::Test {
 protected:
  std::mt19937 m_random{kSeed};

  // Gives 0 to bound - 1. A bound of 0 would wrap around to the largest unsigned value.
  unsigned Below(unsigned bound) {
    return std::uniform_int_distribution<unsigned>(0, bound - 1)(m_random);
  }
  BYTE AnyByte() { return static_cast<BYTE>(Below(0x100)); }
  WCHAR AnyUnit() { return static_cast<WCHAR>(Below(0x10000)); }
  WCHAR AnyUnitButNul() { return static_cast<WCHAR>(1 + Below(0xFFFF)); }

  // Lengths cluster at the edges as often as in between.
  std::size_t CommandLength() {
    // A quarter of the commands are empty and a quarter have 259 units, the most the decoding test
    // expects to be kept; the rest spread over 0 to 259.
    switch (Below(4)) {
      case 0: return 0;
      case 1: return 259;
      default: return Below(260);
    }
  }

  Units AnyCommand() {
    Units command(CommandLength(), u'\0');
    for (WCHAR& unit : command) {
      unit = AnyUnitButNul();
    }
    return command;
  }

  // The result ends at the first NUL in the buffer.
  static Units Format(const CScheduleEntry& entry) {
    WCHAR buffer[SCHED_ARGUMENTS_SIZE];
    entry.FormatArguments(buffer);
    return Units(buffer);
  }
};

// A macro, because the trace lasts only until its enclosing scope ends; inside a function it would
// be gone on return.
#define TRACE_ITERATION(i) \
  SCOPED_TRACE(::testing::Message() << "seed " << kSeed << ", iteration " << (i))

// Days and flags come back with SCHED_MARKER set, so the marker is added to the expected values;
// hour and minute must return exactly. Formatting the decoded entry again must give the same text.
TEST_F(ArgumentProperty, RandomEntriesRoundTrip) {
  for (int i = 0; i < kIterations; ++i) {
    TRACE_ITERATION(i);
    CScheduleEntry entry;
    entry.m_days = AnyByte();
    entry.m_flags = AnyByte();
    entry.m_hour = AnyByte();
    entry.m_minute = AnyByte();
    const Units command = AnyCommand();
    // copy() writes no terminator, so the command's end relies on what the constructor left in
    // m_command.
    command.copy(entry.m_command, command.size());

    const Units text = Format(entry);
    const CScheduleEntry decoded(text.c_str());
    ASSERT_EQ(decoded.m_days, entry.m_days | SCHED_MARKER);
    ASSERT_EQ(decoded.m_flags, entry.m_flags | SCHED_MARKER);
    ASSERT_EQ(decoded.m_hour, entry.m_hour);
    ASSERT_EQ(decoded.m_minute, entry.m_minute);
    ASSERT_EQ(Units(decoded.m_command), command);
    ASSERT_EQ(Format(decoded), text);
  }
}

// Fewer than five units, or no space at index 4, must give an entry of zeros; anything else is
// decoded field by field.
TEST_F(ArgumentProperty, RandomStringsDecodeSafely) {
  for (int i = 0; i < kIterations; ++i) {
    TRACE_ITERATION(i);
    // An exactly sized heap block, so the sanitizer build sees any read past the terminator.
    const std::size_t size = 1 + Below(300);
    std::unique_ptr<WCHAR[]> text(new WCHAR[size]);
    for (std::size_t k = 0; k + 1 < size; ++k) {
      // Mostly non-NUL units, a space at position 4 half the time, so decoding is reached.
      text[k] = Below(64) == 0 ? WCHAR{0} : (k == 4 && Below(2) == 0 ? WCHAR{0x0020} : AnyUnit());
    }
    text[size - 1] = 0;
    // Stops at the first NUL, which may come well before the end of the block.
    const Units given(text.get());

    const CScheduleEntry entry(text.get());
    ASSERT_EQ(entry.m_command[SCHED_COMMAND_SIZE - 1], 0);
    if (given.size() < 5 || given[4] != 0x0020) {
      ASSERT_EQ(entry.m_days | entry.m_flags | entry.m_hour | entry.m_minute, 0);
      ASSERT_EQ(entry.m_command[0], 0);
      continue;
    }
    // Only the low byte of a unit counts: 0x0141 reads as 0x41.
    ASSERT_EQ(entry.m_days, given[0] & 0xFF);
    ASSERT_EQ(entry.m_flags, given[1] & 0xFF);
    // The subtraction wraps within a byte: 0x48 gives 7, and 0x40 gives 0xFF.
    ASSERT_EQ(entry.m_hour, static_cast<BYTE>((given[2] & 0xFF) - 0x41));
    ASSERT_EQ(entry.m_minute, static_cast<BYTE>((given[3] & 0xFF) - 0x41));
    // Longer commands are cut to 259 units. With exactly five units given, substr() returns an
    // empty string and doesn't throw.
    ASSERT_EQ(Units(entry.m_command), given.substr(5, 259));
  }
}

// Goes from text to entry and back. The first two units already carry the 0x80 bit, and hour and
// minute cover wrapped values: 0x01 decodes to 0xC0 and must be written as 0x01 again.
TEST_F(ArgumentProperty, StringsThisProgramCouldWriteFormatBackUnchanged) {
  for (int i = 0; i < kIterations; ++i) {
    TRACE_ITERATION(i);
    // Positions 2 and 3 are below 0x100 but not 0, which would end the string there.
    Units text{static_cast<WCHAR>(0x80 | AnyByte()), static_cast<WCHAR>(0x80 | AnyByte()),
               static_cast<WCHAR>(1 + Below(0xFF)), static_cast<WCHAR>(1 + Below(0xFF)), 0x0020};
    text += AnyCommand();
    ASSERT_EQ(Format(CScheduleEntry(text.c_str())), text);
  }
}

}  // namespace
