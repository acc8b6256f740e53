// The fake user manager's processes and its Manager methods.
#include "tests/support/FakeUserManager.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstring>

#include "tests/support/PrivateBus.h"
#include "tests/support/Wait.h"

namespace morrowset::test {
namespace {

// Runs a private session bus with a python-dbusmock process on it and talks to that mock over a
// connection of its own. The constructor goes step by step: it probes for the programs, makes a
// folder, starts the daemon, points the environment at it, starts the mock, waits for its bus name
// and then installs the Python bodies below. add_unit stores each command where the StartUnit body
// looks it up, and calls reads back what the mock recorded. The destructor ends the connection
// first, then the processes, and removes the folder last.
constexpr const char* kMock = "org.freedesktop.DBus.Mock";
constexpr const char* kSystemd = "org.freedesktop.systemd1";
constexpr const char* kManager = "org.freedesktop.systemd1.Manager";
constexpr const char* kPath = "/org/freedesktop/systemd1";

// LoadUnit as systemd answers it: an object for any name, "not-found" for one it has no file of.
constexpr const char* kLoadUnit =
    "name = str(args[0])\n"
    "if name in self.units:\n"
    "    ret = dbus.ObjectPath(self.units[name])\n"
    "else:\n"
    "    path = '/org/freedesktop/systemd1/unit/missing_' + str(len(objects))\n"
    "    self.AddObject(path, 'org.freedesktop.systemd1.Unit',\n"
    "                   {'Id': name, 'LoadState': 'not-found', 'ActiveState': 'inactive'}, [])\n"
    "    ret = dbus.ObjectPath(path)\n";

// StartUnit: the unit's command started, then its job ended.
constexpr const char* kStartUnit =
    "import subprocess\n"
    "name = str(args[0])\n"
    "subprocess.Popen(self.commands[name], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,\n"
    "                 stderr=subprocess.DEVNULL, start_new_session=True)\n"
    "self.next_job_id += 1\n"
    "job = dbus.ObjectPath('/org/freedesktop/systemd1/job/%d' % self.next_job_id)\n"
    "self.EmitSignal('org.freedesktop.systemd1.Manager', 'JobRemoved', 'uoss',\n"
    "                [dbus.UInt32(self.next_job_id), job, name, 'done'])\n"
    "ret = job\n";

// Turns the strings into the source text of a Python list, with a backslash before each quote and
// backslash. The items sh and it's give ['sh','it\'s',]; Python accepts the trailing comma, and no
// items give [].
std::string python_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) {
    out += "'";
    for (char c : item) out += c == '\'' || c == '\\' ? std::string("\\") + c : std::string(1, c);
    out += "',";
  }
  return out + "]";
}

}  // namespace

FakeUserManager::FakeUserManager() {
  // Both probes run before anything is created, so on a machine without the programs only
  // m_unavailable is set and the destructor finds nothing to undo.
  if (run_quietly({"dbus-daemon", "--version"}) != 0) {
    m_unavailable = "dbus-daemon is not installed (script/bootstrap installs it)";
    return;
  }
  const std::optional<std::string> python = python_with_dbusmock("systemd");
  if (!python) {
    m_unavailable = "python3-dbusmock is not installed (script/bootstrap installs it)";
    return;
  }
  std::string folder =
      (std::filesystem::temp_directory_path() / "morrowset-manager-XXXXXX").string();
  // mkdtemp writes the real name over the X's in place. m_folder is set only after it succeeds,
  // because the destructor removes whatever m_folder names.
  if (::mkdtemp(folder.data()) == nullptr) {
    ADD_FAILURE() << "cannot make a folder for the fake manager: " << std::strerror(errno);
    return;
  }
  m_folder = folder;
  std::filesystem::create_directories(m_folder / "runtime" / "systemd");
  const std::optional<PrivateBus> started = start_private_bus("dbus-daemon", m_folder, "session");
  if (!started) return;
  m_daemon = started->daemon;
  m_address = started->address;
  // The variables have to be set before the mock is spawned: spawn_logged hands the child the
  // current environment, and --session makes dbusmock look for its bus there.
  m_bus_env.emplace("DBUS_SESSION_BUS_ADDRESS", m_address.c_str());
  m_runtime_env.emplace("XDG_RUNTIME_DIR", (m_folder / "runtime").c_str());
  m_mock = spawn_logged({*python, "-m", "dbusmock", "--session", "--template", "systemd"},
                        m_folder / "manager.log");
  const bool up = wait_until(
      [&] {
        if (m_mock < 0 || ::waitpid(m_mock, nullptr, WNOHANG) == m_mock) return true;
        // An int and not a bool, because sd-bus writes a whole int for the type "b".
        int owned = 0;
        sd_bus_message* reply = nullptr;
        // The question goes to the bus daemon itself, which can answer before the mock has
        // connected. A failed call leaves owned at 0, so the wait goes on.
        if (sd_bus_call_method(bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                               "org.freedesktop.DBus", "NameHasOwner", nullptr, &reply, "s",
                               kSystemd) >= 0)
          sd_bus_message_read(reply, "b", &owned);
        sd_bus_message_unref(reply);
        return owned != 0;
      },
      kFakeStartLimit);
  if (!up || m_mock < 0) {
    ADD_FAILURE() << "the fake manager did not come up; its log:\n"
                  << read_text(m_folder / "manager.log");
    return;
  }
  // Each entry is a method's name, its Python body and its input signature. LoadUnit takes one
  // string and StartUnit two; both answer with an object path, the "o" below.
  for (const auto& [name, code, in] :
       {std::tuple{"LoadUnit", kLoadUnit, "s"}, std::tuple{"StartUnit", kStartUnit, "ss"}}) {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus(), kSystemd, kPath, kMock, "AddMethod", &error, nullptr,
                                     "sssss", kManager, name, in, "o", code);
    // EXPECT and not ASSERT, since gtest's ASSERT macros return from the function and cannot be
    // used in a constructor.
    EXPECT_GE(r, 0) << "AddMethod " << name << ": " << (error.message ? error.message : "");
    sd_bus_error_free(&error);
  }
}

FakeUserManager::~FakeUserManager() {
  // The connection goes first, while the daemon still runs and can take what the flush sends.
  if (m_bus != nullptr) sd_bus_flush_close_unref(m_bus);
  end_process(m_mock);
  end_process(m_daemon);
  m_runtime_env.reset();
  m_bus_env.reset();
  // The folder goes after the processes that write their logs and socket in it. The error_code
  // form keeps a failed removal from throwing out of the destructor.
  if (!m_folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
}

// Connects on first use, which is the constructor's wait for the mock, and hands out the same
// connection afterwards. A failed try leaves m_bus null, so the next call tries again.
sd_bus* FakeUserManager::bus() {
  if (m_bus != nullptr) return m_bus;
  m_bus = connect_private_bus(m_address);
  return m_bus;
}

// Registers the unit with the mock, then gets its command into the mock's process by defining a
// method whose body holds the command and calling it once. Each further unit defines KeepCommand
// anew; earlier commands stay, because the body creates self.commands only when it is missing.
void FakeUserManager::add_unit(const std::string& name, const std::vector<std::string>& command) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int r = sd_bus_call_method(bus(), kSystemd, kPath, kMock, "AddMockUnit", &error, nullptr, "s",
                             name.c_str());
  EXPECT_GE(r, 0) << "AddMockUnit: " << (error.message ? error.message : "");
  // sd_bus_error_free also resets the error to its null state, which lets the next call use the
  // same variable.
  sd_bus_error_free(&error);
  // Its command kept on the manager object, where StartUnit finds it.
  const std::string code = "if not hasattr(self, 'commands'):\n    self.commands = {}\n"
                           "self.commands['" + name + "'] = " + python_list(command) + "\n";
  r = sd_bus_call_method(bus(), kSystemd, kPath, kMock, "AddMethod", &error, nullptr, "sssss",
                         kManager, "KeepCommand", "", "", code.c_str());
  EXPECT_GE(r, 0) << "AddMethod KeepCommand: " << (error.message ? error.message : "");
  sd_bus_error_free(&error);
  r = sd_bus_call_method(bus(), kSystemd, kPath, kManager, "KeepCommand", &error, nullptr, "");
  EXPECT_GE(r, 0) << "KeepCommand: " << (error.message ? error.message : "");
  sd_bus_error_free(&error);
}

// Gives an empty list when the query fails as well as when nothing was recorded.
std::vector<std::vector<std::string>> FakeUserManager::calls(const std::string& method) {
  std::vector<std::vector<std::string>> found;
  sd_bus_message* reply = nullptr;
  if (sd_bus_call_method(bus(), kSystemd, kPath, kMock, "GetMethodCalls", nullptr, &reply, "s",
                         method.c_str()) < 0)
    return found;
  // The reply is an array of records, each a timestamp and an array of variants. Every container
  // entered has to be left again before the next one at its level can be read.
  sd_bus_message_enter_container(reply, 'a', "(tav)");
  while (sd_bus_message_enter_container(reply, 'r', "tav") > 0) {
    std::uint64_t when = 0;
    // The time is read only to move past it to the arguments.
    sd_bus_message_read(reply, "t", &when);
    std::vector<std::string> args;
    sd_bus_message_enter_container(reply, 'a', "v");
    while (sd_bus_message_enter_container(reply, 'v', "s") > 0) {
      const char* text = nullptr;
      sd_bus_message_read(reply, "s", &text);
      // Copied into a string because text points into the reply, which is released below.
      args.emplace_back(text != nullptr ? text : "");
      sd_bus_message_exit_container(reply);
    }
    sd_bus_message_exit_container(reply);
    sd_bus_message_exit_container(reply);
    found.push_back(std::move(args));
  }
  sd_bus_message_unref(reply);
  return found;
}

}  // namespace morrowset::test
