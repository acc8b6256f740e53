// The schedule's text form in both directions: FormatScheduleLine and ParseScheduleLine.
#include "schedule/ScheduleText.h"

#include <cstdio>

#include "schedule/ScheduleFlags.h"
#include "windows.h"

namespace {

// Turns an entry into one line of text and back, as four fields parted by blanks: days, time,
// options and command, as in "Mon-Fri 07:30 enabled,wake /bin/job". FormatScheduleLine builds each
// field from the entry and quotes the command only where its plain form would not read back.
// ParseScheduleLine splits the line, hands each field to its own parser and copies the result out
// only when all of them succeed. A parser that fails puts its message in why, which reaches the
// caller unchanged. The marker bit has no text form, so a parsed entry has it clear.
constexpr const char* kDayNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
// Monday first, as people write weeks; the mask counts from Sunday.
constexpr int kWeek[7] = {1, 2, 3, 4, 5, 6, 0};
struct OptionName {
  BYTE bit;
  const char* name;
};
// OptionList writes the names in this order; ParseOptions takes them in any order.
constexpr OptionName kOptions[3] = {
    {SCHED_ENABLED, "enabled"}, {SCHED_WAKE, "wake"}, {SCHED_SUSPEND, "suspend"}};
constexpr BYTE kLastHour = 23;
constexpr BYTE kLastMinute = 59;
constexpr std::size_t kCommandLength = SCHED_COMMAND_SIZE - 1;
// How much of a field a message quotes.
constexpr std::size_t kQuoted = 40;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// ASCII letters only, so the locale has no say in which words match.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(const std::string& text, const char* word) {
  std::size_t i = 0;
  for (; i < text.size() && word[i] != 0; ++i) {
    if (Lower(text[i]) != Lower(word[i])) return false;
  }
  // Both must end together, so neither "Mo" nor "Mond" matches "Mon".
  return i == text.size() && word[i] == 0;
}

std::string Quoted(const std::string& text) {
  if (text.size() <= kQuoted) return "\"" + text + "\"";
  return "\"" + text.substr(0, kQuoted) + "...\"";
}

// --- Writing ----------------------------------------------------------------------------------

std::string DayList(BYTE days) {
  std::string out;
  // Works on positions in kWeek, not on bit numbers, and does not wrap from Sunday to Monday. Mask
  // 0x3E gives "Mon-Fri", 0x7F gives "Mon-Sun", and 0x03 gives "Mon,Sun".
  for (int i = 0; i < 7;) {
    if ((days & (1 << kWeek[i])) == 0) {
      ++i;
      continue;
    }
    int end = i;
    while (end + 1 < 7 && (days & (1 << kWeek[end + 1])) != 0) ++end;
    if (!out.empty()) out += ',';
    // Only three days or more in a row become a range; two are listed, so 0x41 gives "Sat,Sun".
    if (end - i >= 2) {
      out += std::string(kDayNames[kWeek[i]]) + "-" + kDayNames[kWeek[end]];
    } else {
      for (int d = i; d <= end; ++d) {
        out += std::string(d > i ? "," : "") + kDayNames[kWeek[d]];
      }
    }
    i = end + 1;
  }
  return out;
}

std::string OptionList(BYTE flags) {
  std::string out;
  for (const OptionName& option : kOptions) {
    if ((flags & option.bit) == 0) continue;
    if (!out.empty()) out += ',';
    out += option.name;
  }
  // The dash keeps the field from being empty; otherwise the command's first word would be read as
  // the options.
  return out.empty() ? "-" : out;
}

// The host's bytes of units; *faithful says whether they convert back to the same units.
std::string HostBytes(const WCHAR* units, int count, bool* faithful) {
  if (count == 0) {
    if (faithful != nullptr) *faithful = true;
    return {};
  }
  BOOL lossy = FALSE;
  // The first call only measures. The count is passed explicitly, so no terminator is needed in
  // units or added to the bytes.
  const int size = WideCharToMultiByte(CP_UTF8, 0, units, count, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  (void)WideCharToMultiByte(CP_UTF8, 0, units, count, bytes.data(), size, nullptr, &lossy);
  if (faithful != nullptr) *faithful = lossy == FALSE;
  return bytes;
}

void AppendQuotedByte(std::string& out, char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (c == '"' || c == '\\') {
    out += '\\';
    out += c;
  } else if (c == '\t') {
    out += "\\t";
  } else if (c == '\n') {
    out += "\\n";
  } else if (c == '\r') {
    out += "\\r";
  } else if (byte < 0x20 || byte == 0x7F) {
    // Room for the backslash, x, two digits and the terminator: byte 0x1B becomes \x1b. Bytes from
    // 0x80 up take the last branch unchanged, so UTF-8 text stays readable.
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02x", byte);
    out += escape;
  } else {
    out += c;
  }
}

bool IsLead(WCHAR c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsTrail(WCHAR c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Quoted, with every unpaired surrogate as \uHHHH: what its bytes cannot carry.
std::string QuotedUnits(const WCHAR* command, std::size_t length) {
  std::string out = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const WCHAR c = command[i];
    // Both halves of a pair are converted in one call, as neither half is a character alone; the
    // extra step of i then passes the second half.
    if (IsLead(c) && i + 1 < length && IsTrail(command[i + 1])) {
      for (char b : HostBytes(command + i, 2, nullptr)) AppendQuotedByte(out, b);
      ++i;
    } else if (IsLead(c) || IsTrail(c)) {
      char escape[7];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      for (char b : HostBytes(command + i, 1, nullptr)) AppendQuotedByte(out, b);
    }
  }
  return out + "\"";
}

std::string CommandText(const WCHAR* command) {
  // Bounded by kCommandLength, so a command that fills its array without a terminator is not read
  // past the end.
  std::size_t length = 0;
  while (length < kCommandLength && command[length] != 0) ++length;
  bool faithful = true;
  const std::string bytes = HostBytes(command, static_cast<int>(length), &faithful);
  if (!faithful) return QuotedUnits(command, length);
  // Plain form is kept for what the reader takes back unchanged. It would skip a leading blank,
  // take a leading quote for the quoted form and report an empty command as missing. Control
  // characters other than tab also force quotes, among them a final carriage return, which the
  // reader would strip.
  bool plain = !bytes.empty() && !IsBlank(bytes[0]) && bytes[0] != '"';
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\t') || byte == 0x7F) plain = false;
  }
  if (plain) return bytes;
  std::string out = "\"";
  for (char c : bytes) AppendQuotedByte(out, c);
  return out + "\"";
}

// --- Reading ----------------------------------------------------------------------------------

// The next field from at, blanks before it skipped; at ends after it.
std::string NextField(const std::string& line, std::size_t& at) {
  while (at < line.size() && IsBlank(line[at])) ++at;
  // At the end of the line the field is empty, which the caller reports as missing or, for the
  // first field, takes as a blank line.
  const std::size_t start = at;
  while (at < line.size() && !IsBlank(line[at])) ++at;
  return line.substr(start, at - start);
}

int DayNumber(const std::string& name) {
  for (int d = 0; d < 7; ++d) {
    if (SameWord(name, kDayNames[d])) return d;
  }
  return -1;
}

bool ParseDays(const std::string& field, BYTE& days, std::string& why) {
  days = 0;
  std::size_t start = 0;
  // The test is <= so that a trailing comma still yields one empty item: "Mon," is refused as an
  // unknown day, not accepted as "Mon".
  while (start <= field.size()) {
    std::size_t comma = field.find(',', start);
    if (comma == std::string::npos) comma = field.size();
    const std::string item = field.substr(start, comma - start);
    const std::size_t dash = item.find('-');
    // Without a dash, substr takes the whole item. Only the first dash splits, so "Mon-Wed-Fri"
    // fails on the day "Wed-Fri".
    const std::string first = item.substr(0, dash);
    const int from = DayNumber(first);
    if (from < 0) {
      why = "unknown day " + Quoted(first) + " (days are Mon Tue Wed Thu Fri Sat Sun)";
      return false;
    }
    int to = from;
    if (dash != std::string::npos) {
      const std::string last = item.substr(dash + 1);
      to = DayNumber(last);
      if (to < 0) {
        why = "unknown day " + Quoted(last) + " (days are Mon Tue Wed Thu Fri Sat Sun)";
        return false;
      }
    }
    // Steps through the week modulo 7, so a range may pass Saturday: "Fri-Mon" sets days 5, 6, 0
    // and 1, mask 0x63. The end is tested after the bit is set, so a single day sets its own bit
    // and stops.
    for (int d = from;; d = (d + 1) % 7) {
      days = static_cast<BYTE>(days | (1 << d));
      if (d == to) break;
    }
    start = comma + 1;
  }
  return true;
}

bool Digits(const std::string& text, std::size_t from, std::size_t to, int& value) {
  // An empty range is no number, which is how ":30" is refused. Nothing here guards against
  // overflow; the caller passes two digits at most.
  if (from >= to) return false;
  value = 0;
  for (std::size_t i = from; i < to; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

bool ParseTime(const std::string& field, BYTE& hour, BYTE& minute, std::string& why) {
  const std::size_t colon = field.find(':');
  int h = 0;
  int m = 0;
  // One or two digits for the hour and exactly two for the minute: "7:30" is accepted, "7:5" and
  // "007:30" are not.
  if (colon == std::string::npos || colon > 2 || field.size() != colon + 3 ||
      !Digits(field, 0, colon, h) || !Digits(field, colon + 1, field.size(), m)) {
    why = "the time " + Quoted(field) + " is not HH:MM";
    return false;
  }
  // Digits accepts no sign, so only the upper limits need a test.
  if (h > kLastHour || m > kLastMinute) {
    why = "the time " + Quoted(field) + " is out of range (00:00 to 23:59)";
    return false;
  }
  hour = static_cast<BYTE>(h);
  minute = static_cast<BYTE>(m);
  return true;
}

bool ParseOptions(const std::string& field, BYTE& flags, std::string& why) {
  flags = 0;
  // The dash counts only as the whole field; "-,wake" is an unknown option.
  if (field == "-") return true;
  std::size_t start = 0;
  while (start <= field.size()) {
    std::size_t comma = field.find(',', start);
    if (comma == std::string::npos) comma = field.size();
    const std::string item = field.substr(start, comma - start);
    BYTE bit = 0;
    for (const OptionName& option : kOptions) {
      if (SameWord(item, option.name)) bit = option.bit;
    }
    // No option has the value 0, so 0 here means no name matched, an empty item included.
    if (bit == 0) {
      why = "unknown option " + Quoted(item) + " (options are enabled, wake, suspend, or -)";
      return false;
    }
    flags = static_cast<BYTE>(flags | bit);
    start = comma + 1;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = Lower(c);
  return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// count hex digits at text[at], or -1.
long Hex(const std::string& text, std::size_t at, std::size_t count) {
  // Too few characters left counts as failure, so a cut-off escape is refused. With at most four
  // digits the value stays within 0xFFFF.
  if (at + count > text.size()) return -1;
  long value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = HexDigit(text[at + i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

void AppendUnits(std::u16string& units, const std::string& bytes) {
  if (bytes.empty()) return;
  const auto count = static_cast<int>(bytes.size());
  const int size = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), count, nullptr, 0);
  std::u16string converted(static_cast<std::size_t>(size), u'\0');
  (void)MultiByteToWideChar(CP_UTF8, 0, bytes.data(), count, converted.data(), size);
  units += converted;
}

// The quoted command from text[0] (a double quote) to its closing quote.
bool Unquote(const std::string& text, std::u16string& units, std::string& why) {
  // Bytes are collected and converted together, so a character may be spelled as several escapes:
  // \xc3\xa9 becomes the one unit 0x00E9.
  std::string bytes;
  std::size_t i = 1;
  for (; i < text.size() && text[i] != '"'; ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
      continue;
    }
    // A backslash at the very end gives '\0' here, which falls to the default case and is refused.
    const char escape = i + 1 < text.size() ? text[i + 1] : '\0';
    i += 1;
    switch (escape) {
      case '"':
      case '\\': bytes += escape; break;
      case 't': bytes += '\t'; break;
      case 'n': bytes += '\n'; break;
      case 'r': bytes += '\r'; break;
      case 'x':
      case 'u': {
        const std::size_t digits = escape == 'x' ? 2 : 4;
        const long value = Hex(text, i + 1, digits);
        if (value < 0) {
          why = std::string("\\") + escape + " in the quoted command needs " +
                (escape == 'x' ? "two" : "four") + " hex digits";
          return false;
        }
        if (value == 0) {
          why = "the quoted command holds a NUL character, which no command can";
          return false;
        }
        if (escape == 'x') {
          bytes += static_cast<char>(value);
        } else {
          // Converts the waiting bytes first to keep the text in order. The unit itself bypasses
          // UTF-8, which cannot carry an unpaired surrogate.
          AppendUnits(units, bytes);
          bytes.clear();
          units += static_cast<char16_t>(value);
        }
        // i stood on the escape letter and now stands on the last digit; the loop's own step moves
        // past it. In \x41B the next character read is B.
        i += digits;
        break;
      }
      default:
        why = "unknown escape " + Quoted(std::string("\\") + escape) + " in the quoted command";
        return false;
    }
  }
  // The loop ended without meeting an unescaped quote.
  if (i >= text.size()) {
    why = "the quoted command has no closing quote";
    return false;
  }
  for (std::size_t after = i + 1; after < text.size(); ++after) {
    if (!IsBlank(text[after])) {
      why = "text after the quoted command's closing quote";
      return false;
    }
  }
  AppendUnits(units, bytes);
  return true;
}

}  // namespace

// Tells whether the day and time fields can be written and read back as they are. The mask ignores
// the marker, so m_days of 0x80 has no day and gives FALSE. The command is not examined.
BOOL IsWritableEntry(const CScheduleEntry& entry) {
  return (entry.m_days & SCHED_ALL_DAYS) != 0 && entry.m_hour <= kLastHour &&
         entry.m_minute <= kLastMinute;
}

std::string FormatScheduleLine(const CScheduleEntry& entry) {
  char time[6];
  // The remainder keeps each number to two digits, so the text fits its six bytes whatever the
  // entry holds.
  std::snprintf(time, sizeof time, "%02u:%02u", static_cast<unsigned>(entry.m_hour % 100),
                static_cast<unsigned>(entry.m_minute % 100));
  return DayList(entry.m_days) + " " + time + " " + OptionList(entry.m_flags) + " " +
         CommandText(entry.m_command);
}

ScheduleLine ParseScheduleLine(std::string line, CScheduleEntry& entry, std::string& why) {
  // Allows for lines that end in CR LF and were split at the LF.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t at = 0;
  const std::string days = NextField(line, at);
  // Neither entry nor why is touched for a blank line or a comment.
  if (days.empty() || days[0] == '#') return ScheduleLine::Comment;
  const std::string time = NextField(line, at);
  const std::string options = NextField(line, at);
  while (at < line.size() && IsBlank(line[at])) ++at;
  // The rest of the line as it stands, so blanks inside and after a plain command belong to it.
  const std::string command = line.substr(at);

  // Fields are parsed into a separate entry, so a bad line leaves the caller's entry as it was.
  // The constructor also zeroes the command.
  CScheduleEntry parsed;
  if (!ParseDays(days, parsed.m_days, why)) return ScheduleLine::Bad;
  if (time.empty()) {
    why = "the time (HH:MM) is missing";
    return ScheduleLine::Bad;
  }
  if (!ParseTime(time, parsed.m_hour, parsed.m_minute, why)) return ScheduleLine::Bad;
  if (options.empty()) {
    why = "the options (enabled, wake, suspend, or -) are missing";
    return ScheduleLine::Bad;
  }
  if (!ParseOptions(options, parsed.m_flags, why)) return ScheduleLine::Bad;
  if (command.empty()) {
    why = "the command is missing";
    return ScheduleLine::Bad;
  }
  std::u16string units;
  if (command[0] == '"') {
    if (!Unquote(command, units, why)) return ScheduleLine::Bad;
  } else {
    AppendUnits(units, command);
  }
  // Counts UTF-16 units, not bytes, and leaves the last element of the array for the terminator.
  if (units.size() > kCommandLength) {
    why = "the command has " + std::to_string(units.size()) +
          " characters; an entry holds at most 259";
    return ScheduleLine::Bad;
  }
  // Unquote refuses an escaped NUL; this also catches one that stands in the line itself.
  if (units.find(u'\0') != std::u16string::npos) {
    why = "the command holds a NUL character";
    return ScheduleLine::Bad;
  }
  // copy adds no terminator; the zeros already in m_command provide it.
  units.copy(parsed.m_command, units.size());
  entry = parsed;
  return ScheduleLine::Entry;
}
