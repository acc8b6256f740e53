// The fake logind's two processes and the test's calls on dbusmock's control interface.
#include "tests/support/FakeLogind.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/support/PrivateBus.h"
#include "tests/support/Wait.h"

namespace morrowset::test {

namespace {

// Brings up a private bus and, unless only the bus is asked for, dbusmock's logind template on it,
// then drives and inspects that mock over one sd-bus connection. Construction goes in a fixed
// order: tools found, folder made, bus daemon started, environment redirected, mock spawned, name
// awaited, GetUser replaced. Each step relies on the one before, and an early return leaves the
// later members at their defaults, which teardown copes with. After that the helpers all go
// through bus(), and turn a failed call into a failure of the running test, with describe() giving
// the reason.
constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManager = "org.freedesktop.login1.Manager";
constexpr const char* kMock = "org.freedesktop.DBus.Mock";

// Prefers the D-Bus error, as name and message, because it says what the peer refused. With none
// set, r is taken as sd-bus's negative errno, hence the sign change. It reads strings owned by
// error, so callers free the error only afterwards.
std::string describe(int r, const sd_bus_error& error) {
  if (sd_bus_error_is_set(&error)) {
    return std::string(error.name) + ": " + (error.message != nullptr ? error.message : "");
  }
  return std::strerror(-r);
}

// Reads one variant of a call's arguments as text.
std::string variant_text(sd_bus_message* reply) {
  char type = 0;
  const char* contents = nullptr;
  // The peeked contents is the variant's inner signature, such as "s" or "as". It is needed both
  // to enter the variant and to choose how to read it.
  if (sd_bus_message_peek_type(reply, &type, &contents) < 0 || contents == nullptr) return "?";
  std::string text;
  if (sd_bus_message_enter_container(reply, 'v', contents) < 0) return "?";
  switch (contents[0]) {
    case 'b': {
      // sd-bus stores a D-Bus boolean in an int, so a bool here would be overwritten past its end.
      int value = 0;
      sd_bus_message_read_basic(reply, 'b', &value);
      text = value != 0 ? "true" : "false";
      break;
    }
    case 's':
    case 'o': {
      const char* value = nullptr;
      // Strings and object paths are both read as a pointer into the message. The text is copied
      // at once, so it outlives the reply.
      sd_bus_message_read_basic(reply, contents[0], &value);
      text = value != nullptr ? value : "";
      break;
    }
    case 'u': {
      std::uint32_t value = 0;
      sd_bus_message_read_basic(reply, 'u', &value);
      text = std::to_string(value);
      break;
    }
    case 't': {
      std::uint64_t value = 0;
      sd_bus_message_read_basic(reply, 't', &value);
      text = std::to_string(value);
      break;
    }
    default:
      text = contents;
      // The value must be passed over even though only its signature is reported: sd-bus refuses
      // to leave a container that still has unread contents. An argument holding an array of
      // strings thus yields "as".
      sd_bus_message_skip(reply, contents);
      break;
  }
  sd_bus_message_exit_container(reply);
  return text;
}

}  // namespace

FakeLogind::FakeLogind(Logind logind) {
  std::string dbus_daemon = "dbus-daemon";
  if (run_quietly({dbus_daemon, "--version"}) != 0) {
    m_unavailable = "dbus-daemon is not installed (script/bootstrap installs it)";
    return;
  }
  // For a bus without logind an empty string stands in for the interpreter, so the check below
  // passes and dbusmock is not required. That string is never run, since the constructor returns
  // before start_mock.
  const std::optional<std::string> python =
      logind == Logind::Running ? python_with_dbusmock("logind") : std::optional<std::string>("");
  if (!python) {
    m_unavailable = "python3-dbusmock is not installed (script/bootstrap installs it)";
    return;
  }
  std::string folder =
      (std::filesystem::temp_directory_path() / "morrowset-logind-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, which is why the path is a writable string and
  // not a temporary.
  if (mkdtemp(folder.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder for the fake logind: " << std::strerror(errno);
    return;
  }
  // Set only once the folder exists, so the destructor removes nothing when construction stopped
  // earlier.
  m_folder = folder;
  if (!start_daemon(dbus_daemon)) return;
  // This has to precede start_mock: dbusmock's --system option finds its bus through this
  // variable. It also comes before the return for an absent logind, so code under test meets the
  // private bus in that case too.
  m_env.emplace("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str());
  if (logind == Logind::Absent) return;
  if (!start_mock(*python)) return;
  if (!wait_for_logind()) {
    ADD_FAILURE() << "the fake logind did not come up on its bus; its log:\n"
                  << read_text(m_folder / "logind.log");
    return;
  }
  // The template's GetUser cannot build its answer; this one answers as logind does, refusing
  // a user who is not logged in.
  add_method("GetUser", "u", "o",
             "path = '/org/freedesktop/login1/user/%d' % args[0]\n"
             "if path not in objects:\n"
             "    raise dbus.exceptions.DBusException('User ID %d is not logged in or lingering' "
             "% args[0], name='org.freedesktop.login1.NoSuchUser')\n"
             "ret = dbus.ObjectPath(path)\n");
}

// The processes end before their folder is deleted, as the mock's log lies in it. The error_code
// overload keeps a failed removal from throwing out of the destructor.
FakeLogind::~FakeLogind() {
  stop();
  m_env.reset();
  if (!m_folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
}

// The destructor runs this again after a test has called it, so the connection is cleared once
// closed. It is flushed and closed first, while the daemon can still take what is queued.
void FakeLogind::stop() {
  if (m_bus != nullptr) sd_bus_flush_close_unref(m_bus);
  m_bus = nullptr;
  end_process(m_mock);
  end_process(m_daemon);
}

bool FakeLogind::start_daemon(const std::string& dbus_daemon) {
  const std::optional<PrivateBus> started = start_private_bus(dbus_daemon, m_folder, "system");
  if (!started) return false;
  m_daemon = started->daemon;
  m_address = started->address;
  return true;
}

bool FakeLogind::start_mock(const std::string& python) {
  m_mock = spawn_logged({python, "-m", "dbusmock", "--system", "--template", "logind"},
                 m_folder / "logind.log");
  if (m_mock < 0) {
    ADD_FAILURE() << "cannot start " << python << ": " << std::strerror(errno);
    return false;
  }
  return true;
}

bool FakeLogind::wait_for_logind() {
  // The wait ends on either of two outcomes, the name being owned or the mock having exited. The
  // check of m_mock after it tells them apart, so an early exit fails at once instead of using up
  // the whole limit.
  return wait_until(
             [&] {
               int status = 0;
               if (m_mock > 0 && waitpid(m_mock, &status, WNOHANG) == m_mock) {
                 // waitpid has already reaped the child, so its pid may be reused and must not be
                 // signalled or waited for again.
                 m_mock = -1;  // it ended: no use waiting
                 return true;
               }
               sd_bus_error error = SD_BUS_ERROR_NULL;
               sd_bus_message* reply = nullptr;
               int owned = 0;
               // The question goes to the bus daemon, which can answer before logind is there. A
               // failed call leaves owned at 0 and simply leads to another try.
               const int r = sd_bus_call_method(bus(), "org.freedesktop.DBus",
                                                "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                "NameHasOwner", &error, &reply, "s", kLogind);
               if (r >= 0) sd_bus_message_read(reply, "b", &owned);
               sd_bus_message_unref(reply);
               sd_bus_error_free(&error);
               return owned != 0;
             },
             kFakeStartLimit) &&
         m_mock > 0;
}

// A failed connection is not remembered: m_bus stays null and the next call tries again.
sd_bus* FakeLogind::bus() {
  if (m_bus != nullptr) return m_bus;
  m_bus = connect_private_bus(m_address);
  return m_bus;
}

std::vector<FakeCall> FakeLogind::calls(std::string_view method) {
  std::vector<FakeCall> found;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int r =
      sd_bus_call_method(bus(), kLogind, kManagerPath, kMock, "GetCalls", &error, &reply, "");
  if (r < 0) {
    ADD_FAILURE() << "GetCalls: " << describe(r, error);
    sd_bus_error_free(&error);
    return found;
  }
  // The reply is an array of structs: a timestamp, the method name and an array of variants.
  // Entering a struct returns 0 once the array is used up, which ends the loop.
  sd_bus_message_enter_container(reply, 'a', "(tsav)");
  while (sd_bus_message_enter_container(reply, 'r', "tsav") > 0) {
    std::uint64_t when = 0;
    const char* name = nullptr;
    // The timestamp is read only to get past it to the name.
    sd_bus_message_read(reply, "ts", &when, &name);
    FakeCall call{name != nullptr ? name : "", {}};
    sd_bus_message_enter_container(reply, 'a', "v");
    while (!sd_bus_message_at_end(reply, false)) call.args.push_back(variant_text(reply));
    // Containers close innermost first, the arguments and then the struct, which puts the cursor
    // at the next recorded call.
    sd_bus_message_exit_container(reply);
    sd_bus_message_exit_container(reply);
    if (method.empty() || call.method == method) found.push_back(std::move(call));
  }
  sd_bus_message_unref(reply);
  return found;
}

std::size_t FakeLogind::sleep_locks(std::string_view who, bool settled) {
  // One full count per call, so the settling loop below sees fresh state each time. A failed
  // listing counts as 0 and ends that loop, but has already failed the test.
  const auto count = [&] {
    std::size_t held = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call_method(bus(), kLogind, kManagerPath, kManager, "ListInhibitors",
                                     &error, &reply, "");
    EXPECT_GE(r, 0) << "ListInhibitors: " << describe(r, error);
    sd_bus_error_free(&error);
    if (r < 0) return held;
    sd_bus_message_enter_container(reply, 'a', "(ssssuu)");
    const char* what = nullptr;
    const char* by = nullptr;
    const char* why = nullptr;
    const char* mode = nullptr;
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;
    while (sd_bus_message_read(reply, "(ssssuu)", &what, &by, &why, &mode, &uid, &pid) > 0) {
      // The what field is a colon-separated list, so it is searched and not compared: "sleep:idle"
      // counts, "idle" does not. Delay locks are left out by the mode check.
      if (who == by && std::string_view(mode) == "block" &&
          std::string_view(what).find("sleep") != std::string_view::npos) {
        ++held;
      }
    }
    sd_bus_message_unref(reply);
    return held;
  };
  std::size_t held = count();
  // At most 500 rounds of 10 ms, about 5 s plus the calls themselves. If locks remain after that,
  // the last count is returned for the caller to judge. Without settled the first count stands.
  for (int i = 0; settled && held != 0 && i < 500; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    held = count();
  }
  return held;
}

void FakeLogind::clear_calls() {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r =
      sd_bus_call_method(bus(), kLogind, kManagerPath, kMock, "ClearCalls", &error, nullptr, "");
  EXPECT_GE(r, 0) << "ClearCalls: " << describe(r, error);
  sd_bus_error_free(&error);
}

void FakeLogind::add_method(std::string_view name, std::string_view in_signature,
                            std::string_view out_signature, std::string_view code) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // The views need not end in a null, so each is copied to a string. Those temporaries live until
  // the end of the full expression, and so through the blocking call.
  const int r =
      sd_bus_call_method(bus(), kLogind, kManagerPath, kMock, "AddMethod", &error, nullptr, "sssss",
                         kManager, std::string(name).c_str(), std::string(in_signature).c_str(),
                         std::string(out_signature).c_str(), std::string(code).c_str());
  EXPECT_GE(r, 0) << "AddMethod " << name << ": " << describe(r, error);
  sd_bus_error_free(&error);
}

void FakeLogind::emit_prepare_for_sleep(bool going_down) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  // The signal's arguments travel as an array of variants: the first "b" is the signal's
  // signature, 1 the number of elements, the second "b" the type of that element, then its value.
  // As with logind, true announces the sleep and false the wake.
  const int r =
      sd_bus_call_method(bus(), kLogind, kManagerPath, kMock, "EmitSignal", &error, nullptr,
                         "sssav", kManager, "PrepareForSleep", "b", 1, "b", going_down ? 1 : 0);
  EXPECT_GE(r, 0) << "EmitSignal PrepareForSleep: " << describe(r, error);
  sd_bus_error_free(&error);
}

// Works in three steps: create the session, make it the user's Display, then set its idle state.
// The path must be stored before the last step, because set_idle_hint addresses the session by it.
void FakeLogind::add_display_session(std::uint32_t uid, bool idle,
                                     std::uint64_t since_monotonic_us) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus(), kLogind, kManagerPath, kMock, "AddSession", &error, &reply,
                             "ssusb", "c1", "seat0", uid, "person", 1);
  const char* session = nullptr;
  if (r >= 0) r = sd_bus_message_read(reply, "s", &session);
  if (r < 0) {
    ADD_FAILURE() << "AddSession: " << describe(r, error);
    sd_bus_message_unref(reply);
    sd_bus_error_free(&error);
    return;
  }
  // Copied before the reply is released, as session points into that message.
  m_session_path = session;
  sd_bus_message_unref(reply);
  // The template leaves the user without a graphical session; this one is it.
  const std::string user = "/org/freedesktop/login1/user/" + std::to_string(uid);
  r = sd_bus_set_property(bus(), kLogind, user.c_str(), "org.freedesktop.login1.User", "Display",
                          &error, "(so)", "c1", m_session_path.c_str());
  EXPECT_GE(r, 0) << "setting the user's Display: " << describe(r, error);
  sd_bus_error_free(&error);
  set_idle_hint(idle, since_monotonic_us);
}

// No session is created, so m_session_path is left as it was and set_idle_hint still needs
// add_display_session first.
void FakeLogind::add_user(std::uint32_t uid) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const int r = sd_bus_call_method(bus(), kLogind, kManagerPath, kMock, "AddUser", &error,
                                   nullptr, "usb", uid, "person", 0);
  EXPECT_GE(r, 0) << "AddUser: " << describe(r, error);
  sd_bus_error_free(&error);
}

void FakeLogind::set_idle_hint(bool idle, std::uint64_t since_monotonic_us) {
  // A failed ASSERT returns from this function, so no property call is made with an empty path.
  ASSERT_FALSE(m_session_path.empty()) << "add_display_session first";
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r =
      sd_bus_set_property(bus(), kLogind, m_session_path.c_str(), "org.freedesktop.login1.Session",
                          "IdleHint", &error, "b", idle ? 1 : 0);
  // The time is set only if the hint was accepted, so that r and error still describe the first
  // failure.
  if (r >= 0) {
    r = sd_bus_set_property(bus(), kLogind, m_session_path.c_str(),
                            "org.freedesktop.login1.Session", "IdleSinceHintMonotonic", &error, "t",
                            since_monotonic_us);
  }
  EXPECT_GE(r, 0) << "setting the idle hint: " << describe(r, error);
  sd_bus_error_free(&error);
}

int FakeLogind::inhibit(std::string_view what, std::string_view who, std::string_view why,
                        std::string_view mode) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus(), kLogind, kManagerPath, kManager, "Inhibit", &error, &reply,
                             "ssss", std::string(what).c_str(), std::string(who).c_str(),
                             std::string(why).c_str(), std::string(mode).c_str());
  int fd = -1;
  if (r >= 0) r = sd_bus_message_read(reply, "h", &fd);
  // The descriptor read from the reply belongs to the message and is closed with it, which would
  // release the lock. The duplicate keeps it held and becomes the caller's to close. Close-on-exec
  // stops a program started later from inheriting it and prolonging the lock, and the minimum of 3
  // keeps it off the standard streams.
  const int own = r >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
  EXPECT_GE(own, 0) << "Inhibit: " << describe(r, error);
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return own;
}

}  // namespace morrowset::test
