// What is answered before WinMain sees a command line: the two options every Linux program
// answers, and a wrong count of arguments to --export or --import.
#pragma once

namespace platform::crt {

// True when the process's arguments are exactly "--help" or "--version": the text is printed
// on stdout and the process should exit with 0. No argument string the program writes is one
// of them (its first code unit always has bit 7 set), so a scheduled run never meets these.
bool answer_host_option(int argc, char** argv);

// --export takes no argument and --import one FILE. The program reads them from the command
// line the start-up joins with spaces, where `--import a b` would read as the one FILE "a b", so
// a wrong count is answered here: true after one line on stderr, and the process should exit
// with 2.
bool refuse_option_arguments(int argc, char** argv);

}  // namespace platform::crt
