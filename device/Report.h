// The device tool's error lines: "<name>: <what>" on stderr, one line each.
#pragma once
#include <string>
#include <string_view>

namespace device {

// The name that starts every line from now on: "morrowset-device" until changed (the service
// reports as "morrowset-device serve").
void set_report_name(std::string name);
// Prints the line. Returns 1, the tool's exit status for a failure: `return report(...)`.
int report(std::string_view what);
// The same with the platform's last error appended: "<what>: <detail> (error N)".
int report_last_error(std::string_view what);

}  // namespace device
