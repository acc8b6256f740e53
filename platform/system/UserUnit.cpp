// LoadUnit, its LoadState, and StartUnit followed to its job's JobRemoved.
#include "platform/system/UserUnit.h"

#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/system/Bus.h"
#include "platform/system/BusError.h"
#include "winerror.h"

namespace platform::system::user_unit {
namespace {

// Asks the user's systemd manager about units and starts them, over sd-bus. The session check only
// looks at the file system, while the lookup and the start each open a connection of their own. A
// start registers a signal handler, queues a job, then pumps the connection until that job's
// result is recorded or time runs out. The handler runs inside sd_bus_process on the starting
// thread, so the list they share needs no lock.
constexpr const char* kService = "org.freedesktop.systemd1";
constexpr const char* kPath = "/org/freedesktop/systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnit = "org.freedesktop.systemd1.Unit";

// What JobRemoved said of each job that ended while the start waited.
struct Ended {
  // Holds other units' jobs as well, since the match does not filter by unit; start picks out its
  // own by path.
  std::vector<std::pair<std::string, std::string>> jobs;  // path, result
};

// data is the Ended that start registered. The strings read point into the message, so they are
// copied before it goes away. A message that does not parse is skipped.
int on_job_removed(sd_bus_message* message, void* data, sd_bus_error* /*error*/) {
  std::uint32_t id = 0;
  const char* path = nullptr;
  const char* unit = nullptr;
  const char* result = nullptr;
  if (sd_bus_message_read(message, "uoss", &id, &path, &unit, &result) >= 0)
    static_cast<Ended*>(data)->jobs.emplace_back(path, result);
  return 0;
}

}  // namespace

bool in_user_session() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // An unset or relative path counts as no session.
  if (runtime == nullptr || runtime[0] != '/') return false;
  struct stat info {};
  const std::string manager = std::string(runtime) + "/systemd";
  // The owner check rejects a directory reached through another user's XDG_RUNTIME_DIR, such as
  // one kept in the environment across a change of user.
  return ::stat(manager.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == ::geteuid();
}

// True means loaded, false means the manager has no loadable unit of that name, and null means the
// question could not be answered.
std::optional<bool> installed(std::string_view unit) {
  const bus::Bus connection = bus::open_user();
  if (!connection) return std::nullopt;
  const std::string name(unit);
  bus::Error error;
  sd_bus_message* raw = nullptr;
  int r = sd_bus_call_method(connection.get(), kService, kPath, kManager, "LoadUnit", error.get(),
                             &raw, "s", name.c_str());
  const bus::Message reply(raw);
  if (r < 0) {
    // A manager that cannot load it has no such unit to start.
    if (error.has_name("org.freedesktop.systemd1.NoSuchUnit")) return false;
    bus::fail("the user's service manager cannot look up " + name, r, &error);
    return std::nullopt;
  }
  // Points into reply, which must therefore outlive the property call below.
  const char* object = nullptr;
  if ((r = sd_bus_message_read(reply.get(), "o", &object)) < 0) {
    bus::fail("the user's service manager gave no unit for " + name, r);
    return std::nullopt;
  }
  bus::Error property_error;
  char* state = nullptr;
  // LoadUnit can succeed for a unit that has no file, so its success proves nothing; LoadState
  // then reads "not-found". A "masked" unit also gives false.
  r = sd_bus_get_property_string(connection.get(), kService, object, kUnit, "LoadState",
                                 property_error.get(), &state);
  if (r < 0) {
    bus::fail("the user's service manager does not say whether " + name + " is installed", r,
              &property_error);
    return std::nullopt;
  }
  const bool loaded = std::string_view(state) == "loaded";
  // sd-bus allocated the string for the caller, so it is freed here, after the comparison has been
  // made.
  std::free(state);
  return loaded;
}

// True only when the job's result is "done". The timeout bounds the wait after StartUnit has
// replied, not the calls before it.
bool start(std::string_view unit, std::chrono::milliseconds timeout) {
  const bus::Bus connection = bus::open_user();
  if (!connection) return false;
  const std::string name(unit);
  // Subscribed before the start, so that a job that ends at once is not missed.
  Ended ended;
  sd_bus_slot* raw_slot = nullptr;
  int r = sd_bus_match_signal(connection.get(), &raw_slot, kService, kPath, kManager,
                              "JobRemoved", on_job_removed, &ended);
  // Declared after ended and so destroyed before it: the handler is gone before the list it writes
  // to.
  const bus::Slot slot(raw_slot);
  if (r < 0) return bus::fail("cannot follow the user's service manager", r);
  bus::Error error;
  sd_bus_message* raw = nullptr;
  // The reply means only that a job was queued, and carries its path. With "replace", a
  // conflicting job already queued gives way to this one.
  r = sd_bus_call_method(connection.get(), kService, kPath, kManager, "StartUnit", error.get(),
                         &raw, "ss", name.c_str(), "replace");
  const bus::Message reply(raw);
  if (r < 0) return bus::fail("the user's service manager did not start " + name, r, &error);
  const char* job = nullptr;
  if ((r = sd_bus_message_read(reply.get(), "o", &job)) < 0)
    return bus::fail("the user's service manager gave no job for " + name, r);
  const std::string job_path = job;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looked at before the clock, so a result recorded in the last pass counts even if the
    // deadline has just gone by.
    for (const auto& [path, result] : ended.jobs) {
      if (path != job_path) continue;
      if (result == "done") return true;
      platform::fail(ERROR_NOT_SUPPORTED,
                     "the user's service manager could not start " + name + " (" + result + ")");
      return false;
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative remainder from the unsigned cast below, where it would become an
    // enormous wait. With a 5000 ms timeout and 1200 ms gone, left is 3800000.
    if (left.count() <= 0) {
      platform::fail(
          ERROR_BUSY,
          "the user's service manager did not start " + name + " within " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(timeout).count()) +
              " s");
      return false;
    }
    r = sd_bus_process(connection.get(), nullptr);
    if (r < 0) return bus::fail("lost the user's service manager while it started " + name, r);
    // Something was handled, perhaps the awaited signal, and more may be queued, so the list is
    // checked again before sleeping.
    if (r > 0) continue;
    // Reached only with nothing left to process. Traffic and an expired wait both lead back to the
    // checks above, which tell them apart.
    r = sd_bus_wait(connection.get(), static_cast<std::uint64_t>(left.count()));
    if (r < 0) return bus::fail("lost the user's service manager while it started " + name, r);
  }
}

}  // namespace platform::system::user_unit
