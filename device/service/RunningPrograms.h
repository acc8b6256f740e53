// The programs the service started and has not yet seen end, and where their output goes.
// The service is its children's subreaper (PR_SET_CHILD_SUBREAPER): a program that a started
// program left behind (the command a scheduled `morrowset` run starts, which outlives the run)
// comes to the service when its parent ends, and is reaped here too. Each end is logged as
// "exit": a program the service started with its notification; one that CreateProcessW started
// (its "process" record) with that record's program and path, and the notification of the
// program that started it when the service started that one. Other orphans are reaped unlogged,
// and a child that still bears the service's own name (a lead child withdrawn before its exec,
// whether the service or its lead forker made it, or the forker itself) without a search of the
// log.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "device/service/ProgramOutput.h"
#include "platform/core/Clocks.h"
#include "platform/notify/Database.h"

namespace device::service {

class RunningPrograms {
 public:
  // Makes this process the subreaper of its descendants. False after a reported line.
  static bool become_subreaper();

  // Where the programs write (ProgramOutput.h); until it is set, they are given nothing.
  void set_output(ProgramOutput output) { m_output.emplace(std::move(output)); }
  ProgramOutput::Streams output_for(const platform::notify::Notification& n,
                                    const std::string& command);

  // A program just started for the notification `key`.
  void add(pid_t pid, std::int64_t key, std::u16string application);
  // Reaps every child that has ended, logging those the service knows of (above).
  void reap(platform::notify::Database& db);

 private:
  struct Running {
    std::int64_t key;
    std::u16string application;
    platform::core::MonotonicTime started;
  };
  void log_started(platform::notify::Database& db, pid_t pid, const Running& running, int status);
  // `lived`: how long the process existed, when known.
  void log_left(platform::notify::Database& db, pid_t pid, int status,
                std::optional<std::chrono::microseconds> lived);

  std::optional<ProgramOutput> m_output;
  std::map<pid_t, Running> m_running;
  // The notifications of programs that ended, by pid, so that the programs they left behind
  // are logged with them; the oldest go first past kRememberedEnds.
  struct Ended {
    std::int64_t key;
    std::uint64_t order;  // its place in m_ended_order
  };
  std::map<pid_t, Ended> m_ended;
  std::map<std::uint64_t, pid_t> m_ended_order;
  std::uint64_t m_ends = 0;
};

}  // namespace device::service
