// The schedule as text a person can read and write: one entry a line,
//   DAYS TIME OPTIONS COMMAND        for example   Mon-Fri 07:30 enabled,wake /usr/bin/backup
// DAYS   weekday names (Mon Tue Wed Thu Fri Sat Sun, any letter case) and ranges of them, joined
//        by commas: Mon-Fri,Sun. A range runs forward through the week and may wrap: Fri-Mon is
//        Fri,Sat,Sun,Mon. At least one day.
// TIME   HH:MM, 00:00 to 23:59 (the hour may have one digit).
// OPTIONS enabled, wake and suspend, joined by commas, or - for none.
// COMMAND the rest of the line, byte for byte: spaces, tabs, quotes and bytes that are not
//        UTF-8 are part of it. A command that cannot be written so (empty, starting with a
//        space, a tab or a double quote, holding a control character other than tab, or holding
//        code units that its bytes would not give back) is written in double quotes with the
//        escapes \" \\ \t \n \r, \xHH for one byte and \uHHHH for one UTF-16 code unit; any other
//        byte stands for itself there too.
// Fields are separated by spaces or tabs. Blank lines and lines whose first non-blank character
// is # are comments. Both directions work on the host's bytes, so the commands' bytes are the
// ones the entries run.
#pragma once
#include <string>

#include "schedule/ScheduleEntry.h"

// The first line written: names the format.
constexpr const char* SCHED_TEXT_HEADER =
    "# morrowset schedule, format 1: DAYS HH:MM OPTIONS COMMAND";

// TRUE when the entry can be written: it has a weekday and a time of day within range, as an
// entry must to be stored at all.
BOOL IsWritableEntry(const CScheduleEntry& entry);

// The entry's line, without a line end. Days are written Monday first, three or more days in a
// row as a range; the options as enabled,wake,suspend or -. Precondition: IsWritableEntry.
std::string FormatScheduleLine(const CScheduleEntry& entry);

// What ParseScheduleLine found.
enum class ScheduleLine { Entry, Comment, Bad };

// Reads one line, given without its line feed; a carriage return at its end (a file written
// with CRLF line ends) is not part of it. ScheduleLine::Entry with entry set (no marker bits),
// ScheduleLine::Comment for a blank or comment line, ScheduleLine::Bad with why saying what is
// wrong (an unknown day or option, a time out of range, a missing field or command, a command
// longer than the 259 characters an entry holds, a broken quoted command). For every entry that
// IsWritableEntry accepts, parsing its FormatScheduleLine gives back the same days, options,
// time and command code units.
ScheduleLine ParseScheduleLine(std::string line, CScheduleEntry& entry, std::string& why);
