// Recognising the scheduler's own argument string for `list`, and naming its days and options.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "device/tool/OwnArguments.h"

namespace {

using device::tool::decode_own_arguments;
using device::tool::OwnArguments;

// The layout these rows pin down is a days unit, an options unit, an hour, a minute and a space,
// then the command. The first two carry 0x80 as a marker, and the hour and minute count up from
// 'A'.
TEST(OwnArguments, DecodesOnlyTheSchedulersOwnStrings) {
  struct Row {
    const char* label;
    std::u16string arguments;
    std::optional<OwnArguments> expected;  // null: not one of ours
  };
  // The spaces inside it check that only the one at position 4 ends the header. It is a named
  // string because the expected commands view it.
  const std::u16string command = u"\\Program Files\\Tools\\sync.exe /quiet";
  const std::u16string lone_surrogate{0xD800};  // outlives the rows, whose commands view it
  // In the first row 0xBE without its marker is 0x3E, bits 1 to 5, and 0x83 leaves 0x03. 'H' - 'A'
  // is 7 and '_' - 'A' is 30, so 07:30. '@' is one below 'A', so its hour becomes 255.
  const Row rows[] = {
      {"Monday to Friday 07:30, enabled and wake",
       std::u16string{0x00BE, 0x0083, u'H', u'_', u' '} + command,
       OwnArguments{0x3E, 0x03, 7, 30, command}},
      {"exactly five units: no command", std::u16string{0x00C1, 0x0086, u'A', u'A', u' '},
       OwnArguments{0x41, 0x06, 0, 0, u""}},
      {"every day 23:59, every option", std::u16string{0x00FF, 0x0087, u'X', u'|', u' ', u'x'},
       OwnArguments{0x7F, 0x07, 23, 59, u"x"}},
      // Taken as they come, as the scheduler reads them: a unit below 'A' wraps round.
      {"an hour out of range", std::u16string{0x00BE, 0x0083, u'@', u'A', u' '},
       OwnArguments{0x3E, 0x03, 255, 0, u""}},
      {"only the low byte counts", std::u16string{0x01BE, 0x0283, 0x0148, 0x015F, u' '},
       OwnArguments{0x3E, 0x03, 7, 30, u""}},
      {"a command keeps its surrogates", std::u16string{0x00BE, 0x0083, u'H', u'_', u' ', 0xD800},
       OwnArguments{0x3E, 0x03, 7, 30, lone_surrogate}},
      {"four units", std::u16string{0x00BE, 0x0083, u'H', u'_'}, std::nullopt},
      {"no space at position 4", std::u16string{0x00BE, 0x0083, u'H', u'_', u'x'}, std::nullopt},
      {"no marker on the days", std::u16string{0x003E, 0x0083, u'H', u'_', u' '}, std::nullopt},
      {"no marker on the options", std::u16string{0x00BE, 0x0003, u'H', u'_', u' '}, std::nullopt},
      {"someone else's arguments", u"--mode fast", std::nullopt},
      {"empty", u"", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    const std::optional<OwnArguments> decoded = decode_own_arguments(row.arguments);
    // A mismatch ends the test here, so below this line both optionals are set or both are empty,
    // and neither is dereferenced while empty.
    ASSERT_EQ(decoded.has_value(), row.expected.has_value());
    if (!decoded) continue;
    EXPECT_EQ(decoded->days, row.expected->days);
    EXPECT_EQ(decoded->flags, row.expected->flags);
    EXPECT_EQ(decoded->hour, row.expected->hour);
    EXPECT_EQ(decoded->minute, row.expected->minute);
    EXPECT_EQ(decoded->command, row.expected->command);
  }
}

// Feeds the same byte to both naming functions, since days and options number their bits
// separately from 0.
TEST(OwnArguments, NamesDaysSundayFirstAndOptionsInAFixedOrder) {
  struct Row {
    const char* label;
    std::uint8_t bits;
    const char* days;
    const char* options;
  };
  // 0x3E has bits 1 to 5 set: as days Monday to Friday, as options only bits 1 and 2, with no
  // "wake" because bit 0 is clear. 0x40 holds no option bit, so it gives "-" just as zero does.
  const Row rows[] = {
      {"none", 0x00, "-", "-"},
      {"bit 0", 0x01, "Sun", "wake"},
      {"bit 1", 0x02, "Mon", "enabled"},
      {"bit 2", 0x04, "Tue", "suspend"},
      {"the three options, enabled first", 0x07, "Sun,Mon,Tue", "enabled,wake,suspend"},
      {"weekdays; bits beyond the options ignored", 0x3E, "Mon,Tue,Wed,Thu,Fri", "enabled,suspend"},
      {"every day", 0x7F, "Sun,Mon,Tue,Wed,Thu,Fri,Sat", "enabled,wake,suspend"},
      {"Saturday alone", 0x40, "Sat", "-"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(device::tool::day_names(row.bits), row.days);
    EXPECT_EQ(device::tool::option_names(row.bits), row.options);
  }
}

}  // namespace
