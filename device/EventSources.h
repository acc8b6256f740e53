// What wakes the service, all behind one epoll: its timer (armed at an absolute host instant,
// cancelled when the host clock is set), datagrams on service.sock, the signals it handles,
// and changes of /etc/localtime.
#pragma once
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/host/UniqueFd.h"

namespace device {

class EventSources {
 public:
  EventSources() = default;
  // Removes the socket file and gives back the signal mask.
  ~EventSources();
  EventSources(const EventSources&) = delete;
  EventSources& operator=(const EventSources&) = delete;

  // Binds the folder's socket (the caller holds the service lock), takes SIGTERM, SIGINT,
  // SIGHUP and SIGCHLD through a signalfd and creates the timer. False after a reported line;
  // a missing /etc watch is reported and survived.
  bool open(const std::filesystem::path& folder);
  // "CLOCK_REALTIME_ALARM" when the timer can wake a suspended host, else "CLOCK_REALTIME".
  const char* timer_clock() const { return m_timer_clock; }

  void arm(std::int64_t host_instant);
  void disarm();

  struct Woken {
    bool replan = false;     // the timer, a datagram or SIGHUP
    bool time_zone = false;  // /etc/localtime was replaced
    bool children = false;   // SIGCHLD
    bool stop = false;       // SIGTERM or SIGINT
  };
  // Waits until something happens and reads it all. Null when waiting failed (reported).
  std::optional<Woken> wait();

 private:
  bool bind_socket(const std::filesystem::path& folder);
  bool make_timer();
  bool watch(int fd);
  bool time_zone_changed();

  platform::host::UniqueFd m_socket;
  platform::host::UniqueFd m_signals;
  platform::host::UniqueFd m_inotify;
  platform::host::UniqueFd m_timer;
  platform::host::UniqueFd m_epoll;
  std::filesystem::path m_socket_path;
  const char* m_timer_clock = "CLOCK_REALTIME";
  sigset_t m_old_mask{};
  bool m_masked = false;
};

}  // namespace device
