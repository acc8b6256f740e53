// A process's line in /proc/PID/stat, past the one field that may hold anything: its name.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

namespace platform::host {

// The fields of /proc/PID/stat after the name's closing parenthesis (the state first, each after
// a space), read with one read(): a process that ends meanwhile fails it with ESRCH, which a
// stream's buffer would swallow. Null with errno set when it cannot be read: ENOENT or ESRCH for
// a process that is gone (ESRCH too for an empty file), EINVAL for a line without the
// parenthesis.
std::optional<std::string> process_stat_fields(pid_t pid);

}  // namespace platform::host
