// The words that lead children (LeadStart.h) and the services that made them race on, one a
// child, in a file that each of them maps. A child takes its word at its instant to exec its
// program; a service takes it to withdraw the child or to start the program itself; whoever took
// it decides, and no one else ever starts that program. In a file rather than in the service's
// own memory, so that the next service, after a kill, reads what each child of the last one did
// (exec'd, or died before it) and takes the word of one that still waits.
//
// Every word carries its slot's generation: a child that outlives its slot (stopped, say, while
// its service gave the slot to another) can never take the word of the slot's next child. The
// words say something only within the boot that wrote them: a crash of the host may lose what
// the page cache held, so after a reboot none is read until reset().
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clocks.h"
#include "platform/host/UniqueFd.h"

namespace platform::host {

class LeadWords {
 public:
  enum class State : std::uint64_t { Free = 0, Waiting = 1, Executing = 2, Withdrawn = 3 };
  struct Ticket {
    std::uint32_t slot = 0;
    std::uint64_t generation = 0;
  };
  // Twice the largest batch the service starts, so that one batch waits to be confirmed while
  // the next is prepared.
  static constexpr std::size_t kSlots = 8192;

  // Maps the file, made (mode 0600) when `create` and missing. Null with the last error set when
  // it cannot be, or is a link, not a regular file of this user's, or of another size.
  static std::optional<LeadWords> open(const std::filesystem::path& file, bool create);
  // Maps the file open at `fd` (a copy of descriptor() another process sent), checked as open()
  // checks it; the descriptor stays the caller's.
  static std::optional<LeadWords> adopt(int fd);
  ~LeadWords();
  LeadWords(LeadWords&& other) noexcept;
  LeadWords& operator=(LeadWords&& other) noexcept;
  LeadWords(const LeadWords&) = delete;
  LeadWords& operator=(const LeadWords&) = delete;

  // The open file, for handing the words to another process of this service's (LeadForker.h).
  int descriptor() const { return m_fd.get(); }

  // Whether the words were written in this boot (see above).
  bool of_this_boot() const;
  // Frees every slot, each generation moved on, and marks the words as this boot's: what any
  // child of an earlier service still waits for is withdrawn by it.
  void reset();

  // A free slot, waiting for the start of `key` at `due`; null when none is. For the one service
  // that serves the file.
  std::optional<Ticket> take(std::int64_t key, core::HostTime due);
  void set_pid(const Ticket& t, pid_t pid);
  // Moves the word from waiting to `to`: true for the one who did. Safe in a forked child.
  bool decide(const Ticket& t, State to);
  // Writes the slot without changing it, so that the page is mapped for writing now: a forked
  // child maps it anew on first touch, which is better not left to its instant.
  void touch(const Ticket& t);
  // The word's state; free once the slot moved on.
  State state(const Ticket& t) const;
  // When the child that took the word went to exec, written by it first (safe in a forked
  // child); null until it is.
  void set_exec_time(const Ticket& t, core::HostTime at);
  std::optional<core::HostTime> exec_time(const Ticket& t) const;
  // Gives the slot back, its generation moved on: a child still waiting on it never starts.
  void free(const Ticket& t);

  // The slots, not free, of the start of `key` at `due`: the lead child's, and any the service
  // made to start the program itself in its place.
  std::vector<Ticket> of_start(std::int64_t key, core::HostTime due) const;
  // The slot waiting with the lead process `pid`.
  std::optional<Ticket> waiting_for(pid_t pid) const;
  // The key and due instant a slot was taken for.
  std::int64_t key(const Ticket& t) const;
  core::HostTime due(const Ticket& t) const;

 private:
  struct Header;
  struct Slot;
  LeadWords() = default;
  static std::optional<LeadWords> map(UniqueFd fd, const std::string& name, bool create);
  Slot* slot(const Ticket& t) const;
  void unmap();

  UniqueFd m_fd;
  void* m_memory = nullptr;
  std::uint32_t m_cursor = 0;  // where take() looks first
};

}  // namespace platform::host
