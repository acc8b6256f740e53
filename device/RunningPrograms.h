// The programs the service started and has not yet seen end; each end is logged as "exit".
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>

#include "platform/notify/Database.h"

namespace device {

class RunningPrograms {
 public:
  // A program just started for the notification `key`.
  void add(pid_t pid, std::int64_t key, std::u16string application);
  // Reaps every child that has ended, logging those added here with their status and duration.
  void reap(platform::notify::Database& db);

 private:
  struct Running {
    std::int64_t key;
    std::u16string application;
    std::int64_t started_us;  // monotonic
  };
  std::map<pid_t, Running> m_running;
};

// CLOCK_MONOTONIC in microseconds.
std::int64_t monotonic_us();

}  // namespace device
