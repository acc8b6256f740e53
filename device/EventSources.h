// What wakes the service, all behind one epoll: its timer (armed at an absolute host instant,
// cancelled when the host clock is set), datagrams on service.sock, the signals it handles,
// changes of /etc/localtime, and what happens in its own folder (FolderWatch.h).
#pragma once
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "device/FolderWatch.h"
#include "platform/host/UniqueFd.h"

namespace device {

class EventSources {
 public:
  EventSources() = default;
  // Removes the socket file and gives back the signal mask.
  ~EventSources();
  EventSources(const EventSources&) = delete;
  EventSources& operator=(const EventSources&) = delete;

  // Watches the folder, binds its socket (the caller holds the service lock and has opened the
  // database), takes SIGTERM, SIGINT, SIGHUP and SIGCHLD through a signalfd, creates the timer
  // and watches the host's zone file (/etc/localtime). False after a reported line; a missing
  // zone watch is reported and survived.
  bool open(const std::filesystem::path& folder, const std::filesystem::path& zone_file);
  // Whether the socket's name still is the socket this service bound: a removal event may be
  // the service's own clearing of a dead service's socket, so the name's state decides.
  bool socket_in_place() const;
  // Binds the socket afresh after its name was removed or replaced, the name never missing
  // meanwhile. Datagrams sent to the old socket are dropped: the caller re-reads the database.
  // False after a reported line.
  bool rebind_socket();
  // See FolderWatch::gone().
  std::optional<std::string> folder_gone() const { return m_folder.gone(); }
  // "CLOCK_REALTIME_ALARM" when the timer can wake a suspended host, else "CLOCK_REALTIME".
  const char* timer_clock() const { return m_timer_clock; }

  void arm(std::int64_t host_instant);
  void disarm();
  // The one-shot upkeep timer, `ms` from now (again from now when already armed).
  void arm_upkeep(int ms);

  struct Woken {
    bool replan = false;     // the timer, a datagram or SIGHUP
    bool time_zone = false;  // the host's zone file was replaced
    bool children = false;   // SIGCHLD
    bool stop = false;       // SIGTERM or SIGINT
    bool files = false;      // the folder, its database or its lock may be gone
    bool socket = false;     // the socket's name may have been removed
    bool log = false;        // the database's write-ahead log was written
    bool upkeep = false;     // the upkeep timer went off
  };
  // Waits until something happens and reads it all. Null when waiting failed (reported).
  std::optional<Woken> wait();

 private:
  bool bind_socket();
  std::optional<platform::host::UniqueFd> socket_at(const std::string& name);
  bool note_socket_inode();
  bool make_timer();
  bool watch(int fd);
  bool time_zone_changed();

  FolderWatch m_folder;
  platform::host::UniqueFd m_socket;
  std::filesystem::path m_folder_path;
  ino_t m_socket_inode = 0;  // the socket file this service made, removed at the end if still there
  platform::host::UniqueFd m_signals;
  platform::host::UniqueFd m_inotify;
  platform::host::UniqueFd m_timer;
  platform::host::UniqueFd m_upkeep;
  platform::host::UniqueFd m_epoll;
  std::string m_zone_name;  // the zone file's name in its watched folder
  const char* m_timer_clock = "CLOCK_REALTIME";
  sigset_t m_old_mask{};
  bool m_masked = false;
};

}  // namespace device
