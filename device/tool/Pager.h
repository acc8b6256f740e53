// log's pager: on a terminal the output goes through one, as journalctl and git send theirs.
#pragma once
#include <sys/types.h>

namespace device::tool {

// While it lives, this process's stdout is a pipe into a pager, when stdout is a terminal and a
// pager is there: $PAGER, run by /bin/sh (empty or "cat": none), else less from PATH, with LESS
// set to "FRX" (quit when it fits the screen, keep colours, leave the screen as it was) unless
// set already. A reader that quits early only ends the output. Destroyed, it flushes stdout,
// waits for the pager and gives stdout back.
class Pager {
 public:
  Pager();
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

 private:
  pid_t m_pid = -1;
  int m_saved_stdout = -1;
};

}  // namespace device::tool
