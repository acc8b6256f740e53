// An sd_bus_error owned for one call, and the one place a bus failure becomes the last error.
#pragma once
#include <systemd/sd-bus.h>

#include <string>
#include <string_view>

namespace platform::host::bus {

class Error {
 public:
  Error() = default;
  ~Error() { sd_bus_error_free(&m_error); }
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;

  sd_bus_error* get() { return &m_error; }
  bool is_set() const { return sd_bus_error_is_set(&m_error) != 0; }
  bool has_name(const char* name) const { return sd_bus_error_has_name(&m_error, name) != 0; }
  std::string_view name() const { return m_error.name != nullptr ? m_error.name : ""; }
  std::string_view message() const { return m_error.message != nullptr ? m_error.message : ""; }

 private:
  sd_bus_error m_error{};  // SD_BUS_ERROR_NULL, spelt so that C++ compilers without compound literals take it
};

// Sets the last error for `what` failing with sd-bus's negative errno `r` and, when a reply
// came back, its error: denials, absent services and busy ones get their own codes. Returns
// false, for `return fail(...)`.
bool fail(std::string_view what, int r, const Error* error = nullptr);

}  // namespace platform::host::bus
