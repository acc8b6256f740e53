// Finding host programs: whether a file may be run, the PATH search, this executable's own path
// and the programs installed beside it.
#pragma once
#include <optional>
#include <string>

namespace platform::host {

struct Refusal {
  int error = 0;    // errno; 0: the file may be executed
  std::string why;  // a phrase for the detail: "not a regular file", ...
};

// A regular file this process may execute (as its effective user).
Refusal check_executable(const std::string& path);

// The file execvp would run for a bare name: PATH (else /bin:/usr/bin), an empty entry being
// the current folder. Null with ERROR_FILE_NOT_FOUND, or ERROR_ACCESS_DENIED when only files
// that cannot be executed were found; the detail reads "cannot start \"name\": ...".
std::optional<std::string> search_path(const std::string& name);

// The target of /proc/self/exe, however long. Null with the last error set.
std::optional<std::string> own_executable();

// `name` beside this executable (the programs of one installation share a folder), else found
// in PATH. Null with the last error set as search_path sets it.
std::optional<std::string> find_sibling(const std::string& name);

}  // namespace platform::host
