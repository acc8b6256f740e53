// Sets or unsets one environment variable for a scope, restoring what was there before.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

namespace morrowset::test {

// A null value unsets the variable; on destruction the previous value comes back, or the
// variable is unset again if it had none.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : m_name(name) {
    if (const char* old = std::getenv(name)) m_previous = old;
    set(value);
  }
  ~EnvGuard() { set(m_previous ? m_previous->c_str() : nullptr); }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  void set(const char* value) const {
    if (value != nullptr) {
      ::setenv(m_name.c_str(), value, 1);
    } else {
      ::unsetenv(m_name.c_str());
    }
  }

  std::string m_name;
  std::optional<std::string> m_previous;
};

}  // namespace morrowset::test
