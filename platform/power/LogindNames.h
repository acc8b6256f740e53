// logind's bus names, for the calls and the tests that play it.
#pragma once

namespace platform::power::logind {

inline constexpr const char* kService = "org.freedesktop.login1";
inline constexpr const char* kManagerPath = "/org/freedesktop/login1";
inline constexpr const char* kManager = "org.freedesktop.login1.Manager";
inline constexpr const char* kUser = "org.freedesktop.login1.User";
inline constexpr const char* kSession = "org.freedesktop.login1.Session";
// Inhibit's refusal while a sleep it would block is still being finished.
inline constexpr const char* kOperationInProgress = "org.freedesktop.login1.OperationInProgress";

}  // namespace platform::power::logind
