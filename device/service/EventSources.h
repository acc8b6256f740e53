// What the service waits for, all behind one epoll: its timer (armed at an absolute host instant,
// cancelled when the host clock is set), the datagrams on service.sock that notify it of a
// change, the signals it handles, changes of /etc/localtime, what happens in its own folder
// (FolderWatch.h), and the descriptors of host power (the wake alarm, logind's connection) added
// as they are opened.
#pragma once
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "device/service/FolderWatch.h"
#include "platform/core/Clocks.h"
#include "platform/host/UniqueFd.h"

namespace device::service {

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
  // The timer's clock: CLOCK_REALTIME, which never wakes a suspended host; waking it is the
  // host-power setting's wake alarm's job (HostWake.h).
  const char* timer_clock() const { return "CLOCK_REALTIME"; }

  void arm(platform::core::HostTime at);
  void disarm();
  // The one-shot upkeep timer, `after` from now (again from now when already armed).
  void arm_upkeep(std::chrono::milliseconds after);

  // Another descriptor to wait for, with poll's events (POLLIN, POLLOUT); changed when added
  // again. remove_watch before the descriptor is closed. False after a reported line.
  bool add_watch(int fd, short events);
  void remove_watch(int fd);

  struct Events {
    bool replan = false;     // the timer, a notifying datagram or SIGHUP
    bool time_zone = false;  // the host's zone file was replaced
    bool children = false;   // SIGCHLD
    bool stop = false;       // SIGTERM or SIGINT
    bool files = false;      // the folder, its database or its lock may be gone
    bool socket = false;     // the socket's name may have been removed
    bool log = false;        // the database's write-ahead log was written
    bool upkeep = false;     // the upkeep timer went off
    std::vector<int> ready;  // descriptors of add_watch() that are ready
  };
  // Waits until something happens, or at most `limit` (none: no limit), and reads it all. Null
  // when waiting failed (reported).
  std::optional<Events> wait(std::optional<std::chrono::milliseconds> limit = std::nullopt);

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
  std::set<int> m_extra;    // the descriptors of add_watch()
  sigset_t m_old_mask{};
  bool m_masked = false;
};

}  // namespace device::service
