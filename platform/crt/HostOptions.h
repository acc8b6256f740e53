// The two options every Linux program answers, handled before WinMain sees a command line.
#pragma once

namespace platform::crt {

// True when the process's arguments are exactly "--help" or "--version": the text is printed
// on stdout and the process should exit with 0. No argument string the program writes is one
// of them (its first code unit always has bit 7 set), so a scheduled run never meets these.
bool answer_host_option(int argc, char** argv);

}  // namespace platform::crt
