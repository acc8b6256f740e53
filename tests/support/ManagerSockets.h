// Stand-ins for the two sockets systemd offers a service: the notify socket (datagrams of
// "NAME=value" lines; a descriptor passed with one, a barrier's, is closed once read, as the
// manager does) and journald's stream socket (a connection per stream: its header lines, then
// its text). Each reads on a thread of its own, in a temp folder it removes at the end.
#pragma once
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morrowset::test {

class NotifySocket {
 public:
  // `abstract`: bound in the abstract namespace ("@name"), else at a path.
  explicit NotifySocket(bool abstract = false);
  ~NotifySocket();
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  // As NOTIFY_SOCKET names it.
  const std::string& address() const { return m_address; }
  // Every datagram read so far, oldest first.
  std::vector<std::string> datagrams() const;
  // Waits (boundedly) for a datagram holding `text`.
  bool wait_for(const std::string& text,
                std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
  // A manager that reads but never answers a barrier: passed descriptors are kept open.
  void keep_barriers() { m_keep = true; }

 private:
  void read_all();

  std::filesystem::path m_folder;
  std::string m_address;
  int m_fd = -1;
  int m_stop[2] = {-1, -1};
  bool m_keep = false;
  std::vector<int> m_kept;
  mutable std::mutex m_mutex;
  std::vector<std::string> m_datagrams;
  std::thread m_reader;
};

class JournalSocket {
 public:
  JournalSocket();
  ~JournalSocket();
  JournalSocket(const JournalSocket&) = delete;
  JournalSocket& operator=(const JournalSocket&) = delete;

  const std::filesystem::path& path() const { return m_path; }
  // Each connection's bytes so far, in the order they connected.
  std::vector<std::string> streams() const;
  // Waits (boundedly) until `count` streams have been closed by their writers.
  bool wait_for_closed(std::size_t count,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

 private:
  void serve();

  std::filesystem::path m_folder;
  std::filesystem::path m_path;
  int m_fd = -1;
  int m_stop[2] = {-1, -1};
  mutable std::mutex m_mutex;
  std::vector<std::string> m_streams;
  std::size_t m_closed = 0;
  std::thread m_server;
};

}  // namespace morrowset::test
