// --help and --version of the program, and the argument counts of --export and --import.
#include "platform/crt/HostOptions.h"

#include <cstdio>
#include <cstring>

namespace platform::crt {

namespace {

// Settles, from the raw argc and argv, the command lines that must end before WinMain runs. The
// start-up calls answer_host_option first and exits with 0 on true, then refuse_option_arguments
// and exits with 2 on true; when both return false it goes on to WinMain. Neither function exits
// or keeps state, so the exit statuses listed in this text depend on the caller too.
constexpr const char* kHelp =
    "Usage: morrowset [ARGUMENT-STRING]\n"
    "       morrowset --export\n"
    "       morrowset --import FILE\n"
    "Starts a chosen program at a fixed time of day on chosen weekdays.\n"
    "\n"
    "Without an argument it opens the schedule editor: a window when there is a display, and\n"
    "a dialog in the terminal when there is none but standard input and output are a terminal.\n"
    "With one argument string, as the device's notification service starts it, it runs that\n"
    "entry: it registers the entry's next occurrence, starts its command with the power\n"
    "handling it asks for, and removes the program's expired notifications.\n"
    "\n"
    "Options:\n"
    "  --export       print the stored schedule as text, one entry a line, for example\n"
    "                   Mon-Fri 07:30 enabled,wake /usr/bin/backup --home\n"
    "                 (days as names and ranges, options or -, and the command as the rest\n"
    "                 of the line, byte for byte; see morrowset(1))\n"
    "  --import FILE  replace the stored schedule with the entries of FILE (- for standard\n"
    "                 input): all of them, or none after a bad line; a FILE without entries\n"
    "                 empties the schedule\n"
    "  --help         print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  the editor was closed, or a scheduled run ended, whatever its command did\n"
    "  1  the editor could not open (no display and no terminal, or its module is missing),\n"
    "     or --export or --import failed (the stored schedule is then unchanged); one line\n"
    "     on standard error says why\n"
    "  2  --export or --import was given a wrong number of arguments\n";

}  // namespace

bool answer_host_option(int argc, char** argv) {
  // argc counts the program name, so 2 means exactly one argument; "--help x" has 3 and passes on
  // as an ordinary command line.
  if (argc != 2) return false;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return true;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    // The version macro must expand to a string literal, because it is joined to its neighbours at
    // compile time.
    std::fputs("morrowset " MORROWSET_VERSION "\n", stdout);
    return true;
  }
  return false;
}

bool refuse_option_arguments(int argc, char** argv) {
  // Without this, strcmp could be handed the null pointer that ends argv.
  if (argc < 2) return false;
  const char* line = nullptr;
  // The limits include the program name and the option: "--export x" has argc 3 and is refused,
  // "--import a" has 3 and passes, "--import a b" has 4 and is refused. A bare "--import" passes
  // here too.
  if (std::strcmp(argv[1], "--export") == 0 && argc > 2) {
    line = "morrowset: --export takes no argument (see morrowset --help)\n";
  } else if (std::strcmp(argv[1], "--import") == 0 && argc > 3) {
    line = "morrowset: --import takes one FILE; quote a name that holds spaces\n";
  }
  if (line == nullptr) return false;
  std::fputs(line, stderr);
  return true;
}

}  // namespace platform::crt
