// CreateProcessW: a device program started on the host, with its handles and its log entries.
#include <unistd.h>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/notify/EventLog.h"
#include "platform/system/Paths.h"
#include "platform/system/ProcessHandle.h"
#include "platform/system/DeviceSpawn.h"
#include "winbase.h"
#include "winerror.h"

namespace {

// Building a view straight from a null pointer is undefined, so null reads as empty text. A null
// command line thus gives no arguments, and a null application name can still be logged.
std::u16string_view view_of(LPCWSTR text) {
  return text != nullptr ? std::u16string_view(text) : std::u16string_view();
}

// What the device cannot do for a started program; null when the call asks for none of it.
const char* unsupported_request(LPSECURITY_ATTRIBUTES process_attributes,
                                LPSECURITY_ATTRIBUTES thread_attributes, BOOL inherit_handles,
                                DWORD creation_flags, LPVOID environment,
                                LPCWSTR current_directory) {
  // The first match is the one reported: a call with both creation flags and an environment block
  // is told only about the flags.
  if (process_attributes != nullptr || thread_attributes != nullptr) return "security attributes";
  if (inherit_handles != FALSE) return "handle inheritance";
  if (creation_flags != 0) return "creation flags";
  if (environment != nullptr) return "an environment block";
  if (current_directory != nullptr) return "a current directory";
  return nullptr;
}

// Logs the last error as it stands, so each caller must have it set, with nothing in between that
// could change it. It returns FALSE so that a failing path can log and leave in one statement.
BOOL start_failed(std::u16string_view application) {
  platform::notify::log_quietly(platform::notify::event_kind::kProcessFailed,
                                platform::notify::JsonLine()
                                    .text("program", application)
                                    .number("error", GetLastError())
                                    .host_text("detail", platform::last_error_detail()));
  return FALSE;
}

}  // namespace

// The start-up information only describes windows, which started programs do not have here; its
// size is not checked, as programs pass the size of their own build of the record.
BOOL CreateProcessW(LPCWSTR lpApplicationName, LPWSTR lpCommandLine,
                    LPSECURITY_ATTRIBUTES lpProcessAttributes,
                    LPSECURITY_ATTRIBUTES lpThreadAttributes, BOOL bInheritHandles,
                    DWORD dwCreationFlags, LPVOID lpEnvironment, LPCWSTR lpCurrentDirectory,
                    LPSTARTUPINFOW /*lpStartupInfo*/, LPPROCESS_INFORMATION lpProcessInformation) {
  const std::u16string_view application = view_of(lpApplicationName);
  // The record is checked up front because it is filled last; otherwise a program would already be
  // running with nowhere to put its handles.
  if (lpApplicationName == nullptr || lpProcessInformation == nullptr) {
    platform::fail(ERROR_INVALID_PARAMETER,
                   "CreateProcessW needs an application name and a PROCESS_INFORMATION record");
    return start_failed(application);
  }
  // Refused before anything is started, so a caller does not get a program running without
  // something it asked for. The returned words finish the sentence in the message.
  if (const char* request =
          unsupported_request(lpProcessAttributes, lpThreadAttributes, bInheritHandles,
                              dwCreationFlags, lpEnvironment, lpCurrentDirectory)) {
    platform::fail(ERROR_NOT_SUPPORTED, std::string("cannot start \"") +
                                            platform::core::to_host(application) +
                                            "\": started programs cannot be given " + request);
    return start_failed(application);
  }

  const std::optional<std::string> host_path = platform::system::resolve_program(application);
  // No fail() here: the error logged is the one resolve_program() left.
  if (!host_path) return start_failed(application);
  const std::vector<std::u16string> arguments =
      platform::system::split_command_line(view_of(lpCommandLine));
  std::vector<std::string> argv;
  argv.reserve(arguments.size() + 1);
  // The program's path takes argv[0], and the whole command line follows it; its first word is not
  // dropped as a program name. A line of "a b" in quotes and then c makes three entries: the path,
  // a b, and c.
  argv.push_back(*host_path);
  for (const std::u16string& argument : arguments) {
    argv.push_back(platform::core::to_host(argument));
  }

  const std::optional<platform::system::Child> child = platform::system::spawn_device_program(*host_path, argv);
  // Up to this point a failure leaves the caller's record untouched.
  if (!child) return start_failed(application);
  const platform::system::ProcessHandles handles = platform::system::make_handles(*child);

  platform::notify::JsonList logged;
  // Starts at 1 because the path has its own field in the entry. With no arguments the list stays
  // empty.
  for (std::size_t i = 1; i < argv.size(); ++i) logged.host_text(argv[i]);
  // Written only once the program has started, so that the entry can carry its pid. The arguments
  // go in raw, being a JSON list already.
  platform::notify::log_quietly(platform::notify::event_kind::kProcess,
                                platform::notify::JsonLine()
                                    .text("program", application)
                                    .host_text("path", *host_path)
                                    .raw("arguments", logged.str())
                                    .number("pid", child->pid)
                                    .number("parent", ::getpid()));

  lpProcessInformation->hProcess = handles.process;
  lpProcessInformation->hThread = handles.thread;
  lpProcessInformation->dwProcessId = static_cast<DWORD>(child->pid);
  // No separate thread id is known for the started program, so its pid stands for both.
  lpProcessInformation->dwThreadId = static_cast<DWORD>(child->pid);
  return TRUE;
}
