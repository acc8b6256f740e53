// The argument string: decoding, encoding and the round trip, including strings written elsewhere.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "schedule/ScheduleEntry.h"

namespace {

using Units = std::u16string;

constexpr WCHAR kUnwritten = 0xFFFF;
// Room past the promised buffer size, to catch a write beyond it.
constexpr std::size_t kSlack = 16;

// The code units FormatArguments writes, terminator included; fails the test if it writes past
// the terminator or past SCHED_ARGUMENTS_SIZE.
Units Format(const CScheduleEntry& entry) {
  std::vector<WCHAR> buffer(SCHED_ARGUMENTS_SIZE + kSlack, kUnwritten);
  entry.FormatArguments(buffer.data());
  std::size_t end = 0;
  while (end < SCHED_ARGUMENTS_SIZE && buffer[end] != 0) {
    ++end;
  }
  EXPECT_LT(end, SCHED_ARGUMENTS_SIZE) << "no terminator within the buffer";
  for (std::size_t i = end + 1; i < buffer.size(); ++i) {
    EXPECT_EQ(buffer[i], kUnwritten) << "written past the terminator at " << i;
  }
  return Units(buffer.data(), end + 1);
}

Units Terminated(Units units) {
  units.push_back(0);
  return units;
}

Units Command(const CScheduleEntry& entry) {
  return Units(entry.m_command);  // up to the first NUL
}

// A command whose every position is distinguishable, so a cut at the wrong place shows.
Units NumberedCommand(std::size_t length) {
  Units command;
  for (std::size_t i = 0; i < length; ++i) {
    command.push_back(static_cast<WCHAR>(u'a' + i % 26));
  }
  return command;
}

void ExpectEmpty(const CScheduleEntry& entry) {
  EXPECT_EQ(entry.m_days, 0);
  EXPECT_EQ(entry.m_flags, 0);
  EXPECT_EQ(entry.m_hour, 0);
  EXPECT_EQ(entry.m_minute, 0);
  for (std::size_t i = 0; i < SCHED_COMMAND_SIZE; ++i) {
    ASSERT_EQ(entry.m_command[i], 0) << "command unit " << i;
  }
}

const Units kExampleCommand = u"\\Program Files\\Tools\\sync.exe /quiet";
const Units kExample = Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x0020} + kExampleCommand;

TEST(ArgumentString, WorkedExampleDecodes) {
  const Units text = Terminated(kExample);
  const CScheduleEntry entry(text.c_str());
  EXPECT_EQ(entry.m_days, 0xBE);
  EXPECT_EQ(entry.m_flags, 0x83);
  EXPECT_EQ(entry.m_hour, 7);
  EXPECT_EQ(entry.m_minute, 30);
  EXPECT_EQ(Command(entry), kExampleCommand);
  EXPECT_EQ(Format(entry), text);
}

TEST(ArgumentString, WorkedExampleEncodesFromAnEntryWithoutMarker) {
  CScheduleEntry entry;
  entry.m_days = 0x3E;
  entry.m_flags = SCHED_ENABLED | SCHED_WAKE;
  entry.m_hour = 7;
  entry.m_minute = 30;
  kExampleCommand.copy(entry.m_command, kExampleCommand.size());
  EXPECT_EQ(Format(entry), Terminated(kExample));
}

TEST(ArgumentString, DefaultEntryIsEmpty) { ExpectEmpty(CScheduleEntry()); }

TEST(ArgumentString, MalformedStringsGiveTheEmptyEntry) {
  struct Row {
    const char* label;
    Units text;
  };
  const Row rows[] = {
      {"empty string", Units{}},
      {"one code unit", Units{0x00BE}},
      {"four code units", Units{0x00BE, 0x0083, 0x0048, 0x005F}},
      // The fields are all there but the separator is not.
      {"position 4 a letter", Units{0x00BE, 0x0083, 0x0048, 0x005F, u'x'} + kExampleCommand},
      {"position 4 a tab", Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x0009} + kExampleCommand},
      // The whole code unit is compared, not its low 8 bits.
      {"position 4 is 0x0120", Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x0120} + kExampleCommand},
      {"position 4 an ideographic space", Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x3000}},
      // A plain command line handed to the program by hand.
      {"a program path", u"\\Windows\\calc.exe"},
      // A terminator among the fields: the string is shorter than five, whatever follows.
      {"terminator at position 0", Units{0x0000, 0x0083, 0x0048, 0x005F, 0x0020, u'x'}},
      {"terminator at position 2", Units{0x00BE, 0x0083, 0x0000, 0x005F, 0x0020, u'x'}},
      {"space at position 3 only", Units{0x00BE, 0x0083, 0x0048, 0x0020, u'x'}},
  };
  {
    SCOPED_TRACE("absent");
    ExpectEmpty(CScheduleEntry(nullptr));
  }
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Units text = Terminated(row.text);
    ExpectEmpty(CScheduleEntry(text.c_str()));
  }
}

TEST(ArgumentString, ShortStringIsNotReadPastItsTerminator) {
  // Exactly sized heap blocks: the sanitizer build reports any read past the terminator.
  for (std::size_t length = 0; length < 5; ++length) {
    SCOPED_TRACE(length);
    std::vector<WCHAR> text(length + 1, 0x0020);
    text[length] = 0;
    ExpectEmpty(CScheduleEntry(text.data()));
  }
  std::vector<WCHAR> five{0x00BE, 0x0083, 0x0048, 0x005F, 0x0020, 0};
  const CScheduleEntry entry(five.data());
  EXPECT_EQ(entry.m_days, 0xBE);
  EXPECT_EQ(Command(entry), Units{});
}

TEST(ArgumentString, WellFormedStringsDecodeAsTheyCome) {
  struct Row {
    const char* label;
    Units text;
    BYTE days, flags, hour, minute;
    Units command;
  };
  const Row rows[] = {
      {"five code units, empty command", Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x0020}, 0xBE, 0x83,
       7, 30, u""},
      // Only the low 8 bits of positions 0-3 count.
      {"code units above 0xFF in positions 0-3",
       Units{0x01BE, 0xFF83, 0x0148, 0x125F, 0x0020, u'x'}, 0xBE, 0x83, 7, 30, u"x"},
      // Written by something else: the missing marker is not added on decoding.
      {"no marker", Units{0x003E, 0x0003, 0x0048, 0x005F, 0x0020}, 0x3E, 0x03, 7, 30, u""},
      {"no day, no option, midnight", Units{0x0080, 0x0080, 0x0041, 0x0041, 0x0020}, 0x80, 0x80, 0,
       0, u""},
      {"last minute of the day", Units{0x00FF, 0x0087, 0x0058, 0x007C, 0x0020}, 0xFF, 0x87, 23, 59,
       u""},
      // Out-of-range times are kept as decoded; the store refuses to schedule them.
      {"hour 24, minute 60", Units{0x00BE, 0x0083, 0x0059, 0x007D, 0x0020}, 0xBE, 0x83, 24, 60,
       u""},
      {"low byte 0 in the time", Units{0x00BE, 0x0083, 0x0100, 0x0200, 0x0020}, 0xBE, 0x83, 0xBF,
       0xBF, u""},
      {"time below 'A' wraps in 8 bits", Units{0x00BE, 0x0083, 0x0040, 0x0001, 0x0020}, 0xBE, 0x83,
       0xFF, 0xC0, u""},
      {"command keeps its spaces",
       Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x0020, 0x0020, u'a', 0x0020}, 0xBE, 0x83, 7, 30,
       u" a "},
      // Text travels as code units: an unpaired surrogate is kept.
      {"unpaired surrogate in the command",
       Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x0020, 0xD800, u'a'}, 0xBE, 0x83, 7, 30,
       Units{0xD800, u'a'}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Units text = Terminated(row.text);
    const CScheduleEntry entry(text.c_str());
    EXPECT_EQ(entry.m_days, row.days);
    EXPECT_EQ(entry.m_flags, row.flags);
    EXPECT_EQ(entry.m_hour, row.hour);
    EXPECT_EQ(entry.m_minute, row.minute);
    EXPECT_EQ(Command(entry), row.command);
  }
}

TEST(ArgumentString, LongCommandKeepsItsFirst259CodeUnits) {
  struct Row {
    const char* label;
    std::size_t length;
  };
  const Row rows[] = {
      {"259: the longest that fits", 259},
      {"260: one too many", 260},
      {"1000", 1000},
  };
  const Units head{0x00BE, 0x0083, 0x0048, 0x005F, 0x0020};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const Units command = NumberedCommand(row.length);
    const Units text = Terminated(head + command);
    const CScheduleEntry entry(text.c_str());
    EXPECT_EQ(Command(entry), command.substr(0, 259));
    EXPECT_EQ(entry.m_command[259], 0);
    EXPECT_EQ(entry.m_days, 0xBE);
    EXPECT_EQ(Format(entry), Terminated(head + command.substr(0, 259)));
  }
}

TEST(ArgumentString, FormatWritesEveryField) {
  struct Row {
    const char* label;
    BYTE days, flags, hour, minute;
    Units expected;
  };
  const Row rows[] = {
      // The marker keeps positions 0 and 1 from being terminators.
      {"empty entry", 0, 0, 0, 0, Units{0x0080, 0x0080, 0x0041, 0x0041, 0x0020}},
      {"every day, every option, 23:59", SCHED_ALL_DAYS, SCHED_WAKE | SCHED_ENABLED | SCHED_SUSPEND,
       23, 59, Units{0x00FF, 0x0087, 0x0058, 0x007C, 0x0020}},
      {"marker already set", 0xBE, 0x83, 7, 30, Units{0x00BE, 0x0083, 0x0048, 0x005F, 0x0020}},
      {"Sunday only, enabled, noon", 0x01, SCHED_ENABLED, 12, 0,
       Units{0x0081, 0x0082, 0x004D, 0x0041, 0x0020}},
      // Encoded in 8 bits, as decoding reads it.
      {"hour 255, minute 0xC0", 0x02, 0, 0xFF, 0xC0, Units{0x0082, 0x0080, 0x0040, 0x0001, 0x0020}},
      // 0x41 + 0xBF wraps to 0, which would end the string at position 2.
      {"hour 0xBF", 0x02, 0, 0xBF, 0xBF, Units{0x0082, 0x0080, 0x0100, 0x0100, 0x0020}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CScheduleEntry entry;
    entry.m_days = row.days;
    entry.m_flags = row.flags;
    entry.m_hour = row.hour;
    entry.m_minute = row.minute;
    EXPECT_EQ(Format(entry), Terminated(row.expected));
  }
}

TEST(ArgumentString, UnterminatedCommandIsFormattedWithinTheBuffer) {
  CScheduleEntry entry;
  for (WCHAR& unit : entry.m_command) {
    unit = u'x';
  }
  const Units text = Format(entry);
  EXPECT_EQ(text.size(), SCHED_ARGUMENTS_SIZE);
  EXPECT_EQ(text.substr(5, 259), Units(259, u'x'));
}

}  // namespace
