// Writing the tool's error lines.
#include "device/Report.h"

#include <cstdio>

#include "platform/core/Error.h"

namespace device {
namespace {

std::string& report_name() {
  static std::string name = "morrowset-device";
  return name;
}

}  // namespace

void set_report_name(std::string name) { report_name() = std::move(name); }

int report(std::string_view what) {
  const std::string line = report_name() + ": " + std::string(what) + "\n";
  std::fputs(line.c_str(), stderr);
  return 1;
}

int report_last_error(std::string_view what) {
  return report(std::string(what) + ": " + platform::describe_last_error());
}

}  // namespace device
