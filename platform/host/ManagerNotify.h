// Telling the service manager that started this process (systemd, Type=notify) how it stands:
// one datagram of "NAME=value" lines to the socket $NOTIFY_SOCKET names, written here without
// libsystemd.
#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace platform::host {

class ManagerNotify {
 public:
  // The socket $NOTIFY_SOCKET names ("/path", or "@name" in the abstract namespace); the
  // variable is removed, so nothing this process starts writes to it. Without it, send() and
  // barrier() do nothing.
  static ManagerNotify from_environment();
  explicit ManagerNotify(std::optional<std::string> socket) : m_socket(std::move(socket)) {}

  bool active() const { return m_socket.has_value(); }

  // Sends `state` ("READY=1", "STATUS=...", "STOPPING=1", newline-separated). True when sent or
  // when there is no manager; false with the last error set.
  bool send(std::string_view state) const;
  // Waits (at most `timeout`) until the manager has read everything sent before: a process that
  // ends right after its last word would otherwise race the manager reading it.
  bool barrier(std::chrono::milliseconds timeout) const;

 private:
  std::optional<std::string> m_socket;
};

}  // namespace platform::host
