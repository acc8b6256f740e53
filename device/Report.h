// The device tool's error lines: "<name>: <what>" on stderr, one line each.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace device {

// The name that starts every line from now on: "morrowset-device" until changed (the service
// reports as "morrowset-device serve").
void set_report_name(std::string name);
// From now on stderr is the file (the service's service.err): a line that brings it to its limit
// rotates it (ServiceErrors.h). Nothing happens while stderr is something else (a terminal).
void set_report_file(std::filesystem::path file);
// From now on every line is also handed to sink (the service's event log). A line the sink
// itself reports is not handed on again.
void set_report_sink(std::function<void(const std::string& line)> sink);
// Prints the line. Returns 1, the tool's exit status for a failure: `return report(...)`.
int report(std::string_view what);
// The exit status of a command line the tool cannot use: an unknown word, a missing or malformed
// value.
inline constexpr int kUsageError = 2;
// Prints the line, as report() does, and returns kUsageError: `return usage(...)`.
int usage(std::string_view what);
// The same with the platform's last error appended: "<what>: <detail> (error N)".
int report_last_error(std::string_view what);
// The same with errno's text appended: "<what>: <strerror(errno)>".
int report_errno(std::string_view what);

}  // namespace device
