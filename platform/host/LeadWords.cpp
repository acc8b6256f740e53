// The file of lead words: its checks, its slots, and the one compare-and-swap that decides.
#include "platform/host/LeadWords.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "platform/host/ErrnoCode.h"
#include "platform/host/UniqueFd.h"

namespace platform::host {

namespace {

// Keeps a fixed table of words in a shared file mapping, where one compare-and-swap settles which
// process acts on a slot. open() and adopt() both end in map(), which checks the file and resets
// it when its magic is blank. A slot goes from free to waiting in take(), to its outcome in
// decide(), and back to free, one generation on, in free() or reset(). A ticket pairs slot number
// and generation, so one kept too long no longer matches the word.
constexpr char kMagic[8] = {'L', 'E', 'A', 'D', 'W', 'R', 'D', '1'};
constexpr std::size_t kBootIdSize = 36;

// The kernel's id of this boot, as /proc gives it; empty when unreadable.
std::string boot_id() {
  const UniqueFd fd(::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC));
  char text[kBootIdSize] = {};
  // All 36 characters or nothing: a short read gives an empty id, which of_this_boot() answers
  // with false.
  if (!fd || ::read(fd.get(), text, sizeof text) != static_cast<ssize_t>(sizeof text)) return {};
  return std::string(text, sizeof text);
}

// The state takes the low two bits, the generation the rest, so one exchange checks both.
// Generation 5, waiting, is 5 << 2 | 1 = 21; 21 >> 2 and 21 & 3 give them back.
std::uint64_t word_of(std::uint64_t generation, LeadWords::State state) {
  return generation << 2 | static_cast<std::uint64_t>(state);
}

}  // namespace

// 8 bytes of magic, 36 of boot id and 20 unused make 64, so the slots behind it keep their
// alignment in the page-aligned mapping.
struct LeadWords::Header {
  char magic[8];
  char boot[kBootIdSize];
  char unused[64 - 8 - kBootIdSize];
};

// A cache line each: the children of a batch take their words at the same instant.
struct alignas(64) LeadWords::Slot {
  std::atomic<std::uint64_t> word;  // generation << 2 | state
  std::atomic<std::int64_t> key;
  std::atomic<std::int64_t> due;
  std::atomic<std::int64_t> exec_seconds;
  std::atomic<std::int64_t> exec_nanoseconds;
  std::atomic<std::int32_t> pid;
};

static_assert(sizeof(LeadWords::Ticket) <= 16);
// An atomic that fell back on a lock would keep it in one process's memory, out of sight of the
// others mapping the file.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "words shared between processes");

namespace {
// 64 + 8192 * 64 = 524352 bytes.
constexpr std::size_t kFileSize = 64 + LeadWords::kSlots * 64;
}  // namespace

std::optional<LeadWords> LeadWords::open(const std::filesystem::path& file, bool create) {
  static_assert(sizeof(Header) == 64 && sizeof(Slot) == 64);
  const std::string name = "the lead words " + file.string();
  const int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (create ? O_CREAT : 0);
  UniqueFd fd(::open(file.c_str(), flags, 0600));
  if (!fd) {
    fail_from_errno(errno, "cannot open " + name);
    return std::nullopt;
  }
  return map(std::move(fd), name, create);
}

std::optional<LeadWords> LeadWords::adopt(int fd) {
  UniqueFd own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!own) {
    fail_from_errno(errno, "cannot take the lead words");
    return std::nullopt;
  }
  return map(std::move(own), "the lead words handed over", false);
}

std::optional<LeadWords> LeadWords::map(UniqueFd fd, const std::string& name, bool create) {
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    fail_from_errno(errno, "cannot read " + name);
    return std::nullopt;
  }
  // Mode 0600 & 077 is 0 and passes; 0640 & 077 is 040 and is refused.
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0) {
    fail_from_errno(EACCES, name + " is not a private file of this user's");
    return std::nullopt;
  }
  // An empty file is sized only with `create`. ftruncate() fills it with zeros, which read as free
  // slots of generation 0.
  const bool fresh = info.st_size == 0;
  if (fresh && create && ::ftruncate(fd.get(), static_cast<off_t>(kFileSize)) != 0) {
    fail_from_errno(errno, "cannot size " + name);
    return std::nullopt;
  }
  // `info` still holds the size from before ftruncate(), so a file sized just now must skip this
  // check.
  if ((!fresh || !create) && info.st_size != static_cast<off_t>(kFileSize)) {
    fail_from_errno(EINVAL, name + " has an unknown size");
    return std::nullopt;
  }
  void* memory = ::mmap(nullptr, kFileSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
  if (memory == MAP_FAILED) {
    fail_from_errno(errno, "cannot map " + name);
    return std::nullopt;
  }
  // From here `words` owns the mapping and the descriptor, so a refusal below releases both.
  LeadWords words;
  words.m_fd = std::move(fd);
  words.m_memory = memory;
  auto* header = static_cast<Header*>(memory);
  if (std::memcmp(header->magic, kMagic, sizeof kMagic) != 0) {
    if (!fresh &&
        !std::all_of(header->magic, header->magic + sizeof kMagic, [](char c) { return c == 0; })) {
      fail_from_errno(EINVAL, name + " is not a file of lead words");
      return std::nullopt;
    }
    // Made now, or its making cut short: nothing in it was ever a word.
    words.reset();
  }
  return words;
}

LeadWords::~LeadWords() { unmap(); }

LeadWords::LeadWords(LeadWords&& other) noexcept
    : m_fd(std::move(other.m_fd)),
      m_memory(std::exchange(other.m_memory, nullptr)),
      m_cursor(other.m_cursor) {}

LeadWords& LeadWords::operator=(LeadWords&& other) noexcept {
  if (this != &other) {
    unmap();
    m_fd = std::move(other.m_fd);
    m_memory = std::exchange(other.m_memory, nullptr);
    m_cursor = other.m_cursor;
  }
  return *this;
}

void LeadWords::unmap() {
  if (m_memory) ::munmap(m_memory, kFileSize);
  m_memory = nullptr;
}

// Only the slot number picks the address; it must be below kSlots. Comparing the generation is
// left to the callers.
LeadWords::Slot* LeadWords::slot(const Ticket& t) const {
  return reinterpret_cast<Slot*>(static_cast<char*>(m_memory) + sizeof(Header)) + t.slot;
}

bool LeadWords::of_this_boot() const {
  const auto* header = static_cast<const Header*>(m_memory);
  const std::string now = boot_id();
  return !now.empty() && std::memcmp(header->boot, now.data(), kBootIdSize) == 0;
}

void LeadWords::reset() {
  for (std::uint32_t i = 0; i < kSlots; ++i) {
    std::atomic<std::uint64_t>& word = slot(Ticket{i, 0})->word;
    std::uint64_t was = word.load();
    // A child may be taking its word at this moment. A failed exchange reloads `was`, so the
    // generation moves on from what is really there: 21 (generation 5, waiting) becomes 6 << 2 =
    // 24, and a decide() still expecting 21 fails.
    while (!word.compare_exchange_weak(was, word_of((was >> 2) + 1, State::Free))) {
    }
  }
  auto* header = static_cast<Header*>(m_memory);
  const std::string now = boot_id();
  // Without a readable boot id the field stays zero, and of_this_boot() will not match it.
  std::memset(header->boot, 0, kBootIdSize);
  std::memcpy(header->boot, now.data(), std::min(now.size(), kBootIdSize));
  // Written after the slots are freed: a first reset() cut short before this leaves the magic
  // blank, and the next map() starts over.
  std::memcpy(header->magic, kMagic, sizeof kMagic);
}

// Goes round the table once from m_cursor, so a slot just given back is normally not the next one
// used.
std::optional<LeadWords::Ticket> LeadWords::take(std::int64_t key, core::HostTime due) {
  for (std::size_t n = 0; n < kSlots; ++n) {
    const std::uint32_t i = m_cursor;
    m_cursor = (m_cursor + 1) % kSlots;
    Slot* s = slot(Ticket{i, 0});
    const std::uint64_t word = s->word.load();
    if (static_cast<State>(word & 3) != State::Free) continue;
    const Ticket t{i, word >> 2};
    // Filled in before the word is stored, so whoever sees the slot waiting also sees this start's
    // key and due, not those of the last.
    s->key.store(key);
    s->due.store(due.time_since_epoch().count());
    s->pid.store(0);
    s->exec_seconds.store(0);
    s->exec_nanoseconds.store(0);
    // A plain store, not an exchange: it relies on a single service taking slots.
    s->word.store(word_of(t.generation, State::Waiting));
    return t;
  }
  return std::nullopt;
}

void LeadWords::set_pid(const Ticket& t, pid_t pid) { slot(t)->pid.store(pid); }

// Of two callers expecting 21, the first to write 22 (executing) wins; the other finds 22 and gets
// false. The strong exchange matters because nothing retries: a spurious failure would look like a
// lost race.
bool LeadWords::decide(const Ticket& t, State to) {
  std::uint64_t expected = word_of(t.generation, State::Waiting);
  return slot(t)->word.compare_exchange_strong(expected, word_of(t.generation, to));
}

// Adding 0 atomically counts as a write, yet cannot undo a change made by another process
// meanwhile, as a load and a store could.
void LeadWords::touch(const Ticket& t) { (void)slot(t)->word.fetch_add(0); }

LeadWords::State LeadWords::state(const Ticket& t) const {
  const std::uint64_t word = slot(t)->word.load();
  return (word >> 2) == t.generation ? static_cast<State>(word & 3) : State::Free;
}

void LeadWords::set_exec_time(const Ticket& t, core::HostTime at) {
  // Stored as the kernel has it, seconds and nanoseconds since 1970; never all zero, which is
  // "not written".
  const timespec kernel = core::to_timespec(at);
  slot(t)->exec_seconds.store(kernel.tv_sec);
  slot(t)->exec_nanoseconds.store(kernel.tv_nsec);
}

std::optional<core::HostTime> LeadWords::exec_time(const Ticket& t) const {
  timespec at{};
  at.tv_sec = static_cast<time_t>(slot(t)->exec_seconds.load());
  at.tv_nsec = static_cast<long>(slot(t)->exec_nanoseconds.load());
  // take() clears both fields, so a slot whose time was not yet written reads as null.
  if (at.tv_sec == 0 && at.tv_nsec == 0) return std::nullopt;
  return core::host_time(at);
}

// Works from whatever state the slot is in; a second call with the same ticket finds the
// generation moved on and does nothing.
void LeadWords::free(const Ticket& t) {
  Slot* s = slot(t);
  std::uint64_t word = s->word.load();
  // Only the slot's own generation moves it on: a ticket of an older one frees nothing.
  while ((word >> 2) == t.generation &&
         !s->word.compare_exchange_weak(word, word_of((word >> 2) + 1, State::Free))) {
  }
}

// Includes slots already executing or withdrawn. Each ticket carries the generation seen in the
// scan, so decide() on it fails if the slot has moved on since.
std::vector<LeadWords::Ticket> LeadWords::of_start(std::int64_t key, core::HostTime due) const {
  std::vector<Ticket> found;
  for (std::uint32_t i = 0; i < kSlots; ++i) {
    const Slot* s = slot(Ticket{i, 0});
    const std::uint64_t word = s->word.load();
    if (static_cast<State>(word & 3) == State::Free) continue;
    if (s->key.load() == key && s->due.load() == due.time_since_epoch().count())
      found.push_back(Ticket{i, word >> 2});
  }
  return found;
}

// `pid` must be a real one: take() leaves 0 in a slot until set_pid().
std::optional<LeadWords::Ticket> LeadWords::waiting_for(pid_t pid) const {
  for (std::uint32_t i = 0; i < kSlots; ++i) {
    const Slot* s = slot(Ticket{i, 0});
    const std::uint64_t word = s->word.load();
    if (static_cast<State>(word & 3) == State::Waiting && s->pid.load() == pid)
      return Ticket{i, word >> 2};
  }
  return std::nullopt;
}

// Reads the slot whatever the ticket's generation, so the answer is about this ticket only until
// the slot is taken again.
std::int64_t LeadWords::key(const Ticket& t) const { return slot(t)->key.load(); }
core::HostTime LeadWords::due(const Ticket& t) const {
  return core::HostTime{core::Ticks{slot(t)->due.load()}};
}

}  // namespace platform::host
