// The Manager calls of a run: the block lock, CanSuspend, ListInhibitors, Suspend, idle hints.
#include "platform/power/Logind.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <thread>

#include "platform/core/Error.h"
#include "platform/host/BusError.h"
#include "platform/power/LogindNames.h"
#include "winerror.h"

namespace platform::power {

namespace {

// The wait between two tries of Inhibit in block_sleep(): with the default retry of 5 s, that
// makes about fifty tries at most.
constexpr auto kInhibitRetryPause = std::chrono::milliseconds(100);

// Either sign is enough: the error's name, or "already running" in its text, so a refusal under
// another name is still retried when its message says so.
bool is_operation_in_progress(const host::bus::Error& error) {
  return error.has_name(logind::kOperationInProgress) ||
         error.message().find("already running") != std::string_view::npos;
}

// Compares whole elements of the colon-separated list, so "handle-suspend-key" or "sleepy" does
// not match. For "shutdown:sleep" the first pass sees "shutdown", drops nine characters, and the
// second finds "sleep". A "delay" lock only postpones a sleep, so it does not count.
bool blocks_sleep(const Inhibitor& lock) {
  if (lock.mode != "block") return false;
  std::string_view what = lock.what;
  while (!what.empty()) {
    const std::size_t colon = what.find(':');
    if (what.substr(0, colon) == "sleep") return true;
    // The last element has no colon. Going on would add 1 to npos, which wraps to 0: nothing would
    // be removed and the loop would never end.
    if (colon == std::string_view::npos) break;
    what.remove_prefix(colon + 1);
  }
  return false;
}

}  // namespace

std::unique_ptr<Logind> Logind::open() {
  host::bus::Bus connection = host::bus::open_system();
  if (!connection) return nullptr;
  return std::make_unique<Logind>(Token{}, std::move(connection));
}

std::optional<host::UniqueFd> Logind::block_sleep(std::string_view who, std::string_view why,
                                                  std::chrono::milliseconds retry) {
  // sd-bus reads C strings, and a string_view need not end in a null, hence the copies.
  const std::string who_text(who);
  const std::string why_text(why);
  // Fixed once, before the first try, and looked at only after a refusal: a retry of zero still
  // makes one call.
  const auto deadline = std::chrono::steady_clock::now() + retry;
  for (;;) {
    // Made anew for each try, since sd-bus expects an error that is not yet set when a call
    // begins.
    host::bus::Error error;
    sd_bus_message* raw = nullptr;
    int r = sd_bus_call_method(m_bus.get(), logind::kService, logind::kManagerPath,
                               logind::kManager, "Inhibit", error.get(), &raw, "ssss", "sleep",
                               who_text.c_str(), why_text.c_str(), "block");
    const host::bus::Message reply(raw);
    if (r >= 0) {
      int fd = -1;
      r = sd_bus_message_read(reply.get(), "h", &fd);
      if (r < 0) {
        host::bus::fail("logind's answer to Inhibit holds no lock", r);
        return std::nullopt;
      }
      // The reply owns its descriptor: the lock is ours only as a copy.
      host::UniqueFd lock(fcntl(fd, F_DUPFD_CLOEXEC, 3));
      // Asking for 3 or above keeps the copy off the numbers of the standard streams, even when
      // one of those is closed. The reason for a failure is in errno, negated below to match the
      // negative results of sd-bus.
      if (!lock) {
        host::bus::fail("cannot keep logind's sleep lock", -errno);
        return std::nullopt;
      }
      return lock;
    }
    // Only the refusal that passes by itself is worth waiting out; any other ends the call at
    // once. As the pause follows this check, a refusal at 4.95 s still leads to one more try at
    // about 5.05 s.
    if (!is_operation_in_progress(error) || std::chrono::steady_clock::now() >= deadline) {
      host::bus::fail("logind refused a lock that keeps the machine awake", r, &error);
      return std::nullopt;
    }
    std::this_thread::sleep_for(kInhibitRetryPause);
  }
}

std::optional<std::string> Logind::can_suspend() {
  host::bus::Error error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(m_bus.get(), logind::kService, logind::kManagerPath, logind::kManager,
                             "CanSuspend", error.get(), &raw, "");
  const host::bus::Message reply(raw);
  const char* answer = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply.get(), "s", &answer);
  if (r < 0) {
    host::bus::fail("cannot ask logind whether the machine can suspend", r, &error);
    return std::nullopt;
  }
  // The text belongs to the reply, which is released on return, so it is copied out.
  return std::string(answer);
}

std::optional<std::vector<Inhibitor>> Logind::list_inhibitors() {
  host::bus::Error error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(m_bus.get(), logind::kService, logind::kManagerPath, logind::kManager,
                             "ListInhibitors", error.get(), &raw, "");
  const host::bus::Message reply(raw);
  // From here r carries the first failure along: if the array cannot be entered, the loop is
  // skipped and the check after it reports the error.
  if (r >= 0) r = sd_bus_message_enter_container(reply.get(), 'a', "(ssssuu)");
  std::vector<Inhibitor> locks;
  while (r >= 0) {
    const char* what = nullptr;
    const char* who = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    Inhibitor lock;
    r = sd_bus_message_read(reply.get(), "(ssssuu)", &what, &who, &why, &mode, &lock.uid,
                            &lock.pid);
    // Zero is the end of the array and a negative value a failure; the check after the loop tells
    // them apart.
    if (r <= 0) break;
    lock.what = what;
    lock.who = who;
    lock.why = why;
    lock.mode = mode;
    locks.push_back(std::move(lock));
  }
  // A failure halfway drops the locks read so far, so that a caller never takes a partial list for
  // the whole one. An empty list means that logind reported no locks.
  if (r < 0) {
    host::bus::fail("cannot list logind's locks", r, &error);
    return std::nullopt;
  }
  return locks;
}

bool Logind::suspend() {
  host::bus::Error error;
  // The answer's content is not needed, hence the null reply; the 0 is the "b" argument.
  const int r = sd_bus_call_method(m_bus.get(), logind::kService, logind::kManagerPath,
                                   logind::kManager, "Suspend", error.get(), nullptr, "b", 0);
  if (r < 0) return host::bus::fail("logind did not suspend the machine", r, &error);
  return true;
}

// Reads only whether the array of sessions is empty: true for none, false for at least one, and
// nullopt with the last error set when that could not be read.
std::optional<bool> Logind::has_no_session(const std::string& user_path) {
  host::bus::Error error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_get_property(m_bus.get(), logind::kService, user_path.c_str(), logind::kUser,
                              "Sessions", error.get(), &raw, "a(so)");
  host::bus::Message reply(raw);
  if (r >= 0) r = sd_bus_message_enter_container(reply.get(), 'a', "(so)");
  // The 0 asks about the array just entered, not the whole message; a positive result means that
  // it has no element left, which at this point means it is empty.
  if (r >= 0) r = sd_bus_message_at_end(reply.get(), 0);
  if (r < 0) {
    host::bus::fail("cannot read the sessions of " + user_path, r, &error);
    return std::nullopt;
  }
  return r > 0;
}

// Goes from the uid to the User object, from there to its Display session, and then to that
// session's two hint properties. Each step needs the path the one before it gave.
std::optional<IdleHint> Logind::display_idle_hint(std::uint32_t uid) {
  host::bus::Error error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(m_bus.get(), logind::kService, logind::kManagerPath, logind::kManager,
                             "GetUser", error.get(), &raw, "u", uid);
  host::bus::Message reply(raw);
  const char* user = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply.get(), "o", &user);
  if (r < 0) {
    host::bus::fail("logind knows no session of user " + std::to_string(uid), r, &error);
    return std::nullopt;
  }
  // Copied because the path lies inside the first reply, which is released when the second takes
  // its place.
  const std::string user_path(user);
  // It still points at the message that reply owns. Cleared, so that a call failing before it sets
  // raw cannot hand the same message over twice.
  raw = nullptr;
  r = sd_bus_get_property(m_bus.get(), logind::kService, user_path.c_str(), logind::kUser,
                          "Display", error.get(), &raw, "(so)");
  reply.reset(raw);
  const char* session_id = nullptr;
  const char* session = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply.get(), "(so)", &session_id, &session);
  if (r < 0) {
    host::bus::fail("cannot read the graphical session of user " + std::to_string(uid), r, &error);
    return std::nullopt;
  }
  if (session_id == nullptr || *session_id == '\0') {
    // A lingering user with no session at all has no one at the machine to disturb: idle since
    // ever. A session that is not graphical keeps the hint unknown.
    if (const std::optional<bool> none = has_no_session(user_path)) {
      if (*none) return IdleHint{true, core::MonotonicTime{}};
    } else {
      // has_no_session() has already set the last error.
      return std::nullopt;
    }
    platform::fail(ERROR_NOT_SUPPORTED,
                   "user " + std::to_string(uid) + " has no graphical session to say it is idle");
    return std::nullopt;
  }
  // The second reply stays in place until the return, so session_id can still be used in the error
  // text below.
  const std::string session_path(session);
  IdleHint hint;
  // sd-bus writes a 'b' as an int, so a bool here would be too small.
  int idle = 0;
  std::uint64_t since_us = 0;
  r = sd_bus_get_property_trivial(m_bus.get(), logind::kService, session_path.c_str(),
                                  logind::kSession, "IdleHint", error.get(), 'b', &idle);
  if (r >= 0) {
    r = sd_bus_get_property_trivial(m_bus.get(), logind::kService, session_path.c_str(),
                                    logind::kSession, "IdleSinceHintMonotonic", error.get(), 't',
                                    &since_us);
  }
  if (r < 0) {
    host::bus::fail("cannot read the idle hint of session " + std::string(session_id), r, &error);
    return std::nullopt;
  }
  hint.idle = idle != 0;
  // Microseconds as logind keeps them; past what the clock's type holds (some 292 years) is
  // not a time logind gives, and is kept at that limit.
  constexpr std::uint64_t kLatestUs = std::numeric_limits<std::int64_t>::max() / 1000;
  // The largest value kept, 9223372036854775 us, is 9223372036854775000 ns and just fits in 64
  // signed bits; without the limit a greater one would overflow on the way to nanoseconds.
  hint.since = core::MonotonicTime{
      std::chrono::microseconds{static_cast<std::int64_t>(std::min(since_us, kLatestUs))}};
  return hint;
}

// The result points into the caller's vector, so it holds only while that vector lives unchanged.
// Locks are told apart by pid alone: one taken by a helper process of ours counts as another's.
const Inhibitor* other_sleep_blocker(const std::vector<Inhibitor>& inhibitors,
                                     std::uint32_t own_pid) {
  for (const Inhibitor& lock : inhibitors) {
    if (lock.pid != own_pid && blocks_sleep(lock)) return &lock;
  }
  return nullptr;
}

}  // namespace platform::power
