// The schedule's text form: what a line says, what a bad line is told, and the round trip of
// every day set, time end, option and kind of command back to the same argument string.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/Text.h"
#include "schedule/ScheduleText.h"
#include "tests/support/Entries.h"

namespace {

using Units = std::u16string;

using morrowset::test::argument_string;
using morrowset::test::make_entry;

Units Bytes(const std::string& host) { return platform::core::to_device(host); }

constexpr BYTE kWeekdays = 0x3E;
constexpr BYTE kAllOptions = SCHED_ENABLED | SCHED_WAKE | SCHED_SUSPEND;

// Catches: a field written in a form the reader (or a person) does not expect; a command
// changed on its way out; an odd command written raw, where the line could not carry it back.
TEST(ScheduleText, WritesEachFieldAsAPersonWould) {
  struct Row {
    const char* label;
    CScheduleEntry entry;
    std::string line;
  };
  const std::vector<Row> rows = {
      {"weekdays",
       make_entry(kWeekdays, SCHED_ENABLED | SCHED_WAKE, 7, 30, u"/usr/bin/backup --home"),
       "Mon-Fri 07:30 enabled,wake /usr/bin/backup --home"},
      {"every day, all options", make_entry(SCHED_ALL_DAYS, kAllOptions, 0, 0, u"/bin/x"),
       "Mon-Sun 00:00 enabled,wake,suspend /bin/x"},
      {"two in a row are no range", make_entry(0x41, 0, 23, 59, u"/bin/x"),
       "Sat,Sun 23:59 - /bin/x"},
      {"runs and single days", make_entry(0x3B, SCHED_SUSPEND, 9, 5, u"/bin/x"),
       "Mon,Wed-Fri,Sun 09:05 suspend /bin/x"},
      {"the marker bits are no day or option", make_entry(0x82, 0x80 | SCHED_WAKE, 1, 2, u"/bin/x"),
       "Mon 01:02 wake /bin/x"},
      {"tabs, quotes and trailing blanks raw", make_entry(0x02, 0, 1, 2, u"/bin/x \"a b\"\tc  "),
       "Mon 01:02 - /bin/x \"a b\"\tc  "},
      {"other bytes raw", make_entry(0x02, 0, 1, 2, Bytes("/bin/caf\xc3\xa9 \xff\xfe")),
       "Mon 01:02 - /bin/caf\xc3\xa9 \xff\xfe"},
      {"an empty command quoted", make_entry(0x02, 0, 1, 2, u""), "Mon 01:02 - \"\""},
      {"a leading blank quoted", make_entry(0x02, 0, 1, 2, u"\t x"), "Mon 01:02 - \"\\t x\""},
      {"a leading quote quoted", make_entry(0x02, 0, 1, 2, u"\"a\\b\""),
       "Mon 01:02 - \"\\\"a\\\\b\\\"\""},
      {"line ends and controls quoted", make_entry(0x02, 0, 1, 2, Bytes("a\nb\rc\x01\xff")),
       "Mon 01:02 - \"a\\nb\\rc\\x01\xff\""},
      // The escapes of C3 A9 would come back as one character: both are written as units.
      {"escapes that spell UTF-8", make_entry(0x02, 0, 1, 2, Units{u'a', 0xDCC3, 0xDCA9, u'\xe9'}),
       "Mon 01:02 - \"a\\udcc3\\udca9\xc3\xa9\""},
      // Its three bytes (WTF-8) come back as the unit, so the command stays raw.
      {"a lone surrogate that comes back", make_entry(0x02, 0, 1, 2, Units{u'a', 0xD800, u'b'}),
       "Mon 01:02 - a\xed\xa0\x80"
       "b"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(FormatScheduleLine(row.entry), row.line);
  }
}

// Catches: a day set, a time at either end, an option or a command that does not come back as
// it went, so that an export imported again stores other argument strings.
TEST(ScheduleText, EveryEntryComesBackToTheSameArgumentString) {
  const std::vector<Units> commands = {
      u"/usr/bin/backup --home",
      u"/bin/sh -c 'echo \"quoted\" > /tmp/x'",
      u"/bin/printf a\tb\t",
      u"  /bin/true",
      u"\"/opt/my app/run\"",
      u"",
      u"#not a comment",
      Bytes("/bin/echo caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"),
      Bytes("/bin/echo \xff\xfe \xc3 \xed\xa0\x80"),
      Bytes("/bin/echo a\nb\r"),
      Units{u'x', 0xDCC3, 0xDCA9, 0xD83D, 0xDE00, 0xDBFF, u'y', 0xDFFF},
      Units(259, u'a'),
      Units(259, 0xDCFF),
  };
  std::vector<CScheduleEntry> entries;
  for (int days = 1; days <= SCHED_ALL_DAYS; ++days) {
    // Every day set, with the times' ends and every option combination among them.
    const bool early = days % 2 == 0;
    entries.push_back(make_entry(static_cast<BYTE>(days | (days % 3 == 0 ? SCHED_MARKER : 0)),
                                 static_cast<BYTE>(days % 8), early ? 0 : 23, early ? 0 : 59,
                                 commands[static_cast<std::size_t>(days) % commands.size()]));
  }
  for (const Units& command : commands) {
    entries.push_back(make_entry(kWeekdays, kAllOptions, 12, 34, command));
  }
  for (const CScheduleEntry& entry : entries) {
    const std::string line = FormatScheduleLine(entry);
    SCOPED_TRACE(line);
    CScheduleEntry back;
    std::string why;
    ASSERT_EQ(ParseScheduleLine(line, back, why), ScheduleLine::Entry) << why;
    EXPECT_EQ(argument_string(back), argument_string(entry));
  }
}

// Catches: a hand-written line read otherwise than it says, or a comment taken for an entry.
TEST(ScheduleText, ReadsWhatAPersonWrites) {
  struct Row {
    const char* label;
    std::string line;
    BYTE days;
    BYTE flags;
    BYTE hour;
    BYTE minute;
    Units command;
  };
  const std::vector<Row> rows = {
      {"any letter case, one-digit hour", "mon-FRI 7:30 Wake,ENABLED /bin/x", kWeekdays,
       SCHED_ENABLED | SCHED_WAKE, 7, 30, u"/bin/x"},
      {"a range wraps past Sunday", "Fri-Mon 00:00 - /bin/x", 0x63, 0, 0, 0, u"/bin/x"},
      {"a range of one day", "Wed-Wed 00:00 - /bin/x", 0x08, 0, 0, 0, u"/bin/x"},
      {"blanks between the fields", " Sun \t 23:59\t\tsuspend   /bin/x  y ", 0x01, SCHED_SUSPEND,
       23, 59, u"/bin/x  y "},
      {"a CRLF line end", "Tue 01:00 - /bin/x\r", 0x04, 0, 1, 0, u"/bin/x"},
      {"escapes in a quoted command", "Tue 01:00 - \"\\x41\\u00e9\\\\ \\\"\"  ", 0x04, 0, 1, 0,
       u"A\u00e9\\ \""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CScheduleEntry entry;
    std::string why;
    ASSERT_EQ(ParseScheduleLine(row.line, entry, why), ScheduleLine::Entry) << why;
    EXPECT_EQ(entry.m_days, row.days);
    EXPECT_EQ(entry.m_flags, row.flags);
    EXPECT_EQ(entry.m_hour, row.hour);
    EXPECT_EQ(entry.m_minute, row.minute);
    EXPECT_EQ(Units(entry.m_command), row.command);
  }
  for (const std::string comment : {"", "   \t", "# morrowset schedule", "  #Mon 07:30 - x"}) {
    SCOPED_TRACE(comment);
    CScheduleEntry entry;
    std::string why;
    EXPECT_EQ(ParseScheduleLine(comment, entry, why), ScheduleLine::Comment);
  }
}

// Catches: a bad line accepted (and stored as something else), or refused without saying what
// is wrong with it.
TEST(ScheduleText, SaysWhatIsWrongWithABadLine) {
  struct Row {
    const char* label;
    std::string line;
    std::string why;
  };
  const std::vector<Row> rows = {
      {"unknown day", "Mon,Mnn 07:30 - /bin/x", "unknown day \"Mnn\""},
      {"unknown day in a range", "Mon-Fry 07:30 - /bin/x", "unknown day \"Fry\""},
      {"an empty day", "Mon, 07:30 - /bin/x", "unknown day \"\""},
      {"no time", "Mon", "the time (HH:MM) is missing"},
      {"not a time", "Mon 7.30 - /bin/x", "the time \"7.30\" is not HH:MM"},
      {"hour out of range", "Mon 24:00 - /bin/x", "the time \"24:00\" is out of range"},
      {"minute out of range", "Mon 23:60 - /bin/x", "the time \"23:60\" is out of range"},
      {"no options", "Mon 07:30", "the options (enabled, wake, suspend, or -) are missing"},
      {"unknown option", "Mon 07:30 enabled,wakeup /bin/x", "unknown option \"wakeup\""},
      {"no command", "Mon 07:30 enabled  \t", "the command is missing"},
      {"too long", "Mon 07:30 - " + std::string(260, 'a'), "an entry holds at most 259"},
      {"too long in units",
       "Mon 07:30 - \"" + std::string(130, 'a') + std::string(130, '\xff') + "\"",
       "the command has 260 characters"},
      {"no closing quote", "Mon 07:30 - \"/bin/x", "no closing quote"},
      {"text after the quote", "Mon 07:30 - \"/bin/x\" y", "after the quoted command"},
      {"unknown escape", "Mon 07:30 - \"\\q\"", "unknown escape \"\\q\""},
      {"short hex", "Mon 07:30 - \"\\x4\"", "\\x in the quoted command needs two hex digits"},
      {"a NUL escape", "Mon 07:30 - \"\\u0000\"", "holds a NUL character"},
      {"a NUL byte", std::string("Mon 07:30 - /bin/x\0y", 20), "NUL"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CScheduleEntry entry;
    std::string why;
    EXPECT_EQ(ParseScheduleLine(row.line, entry, why), ScheduleLine::Bad);
    EXPECT_NE(why.find(row.why), std::string::npos) << why;
  }
}

}  // namespace
