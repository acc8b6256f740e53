// Dates relative to the device clock, for tests where a real service runs on the real clock:
// what such a test registers lies far enough ahead that the service never fires it.
#pragma once
#include <string>

#include "wintypes.h"

namespace morrowset::test {

// Monday 00:00:00.000, local time (current TZ), of the first week that begins at least `days`
// after the device clock's now.
SYSTEMTIME monday_ahead(int days = 365);

// The calendar day `days` after `day`, at the given local time of day, wDayOfWeek filled in.
SYSTEMTIME day_after(const SYSTEMTIME& day, int days, WORD hour = 0, WORD minute = 0,
                     WORD second = 0);

// "YYYY-MM-DD HH:MM:SS", as the device tool and the event log write a wall time.
std::string wall_text(const SYSTEMTIME& t);

}  // namespace morrowset::test
