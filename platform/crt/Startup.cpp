// The C run-time start-up: hands WinMain the command line as one UTF-16 string.
#include <string>

#include "platform/core/Text.h"
#include "platform/crt/HostOptions.h"
#include "platform/notify/DeviceState.h"
#include "windows.h"

int WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine, int nShowCmd);

int main(int argc, char** argv) {
  if (platform::crt::answer_host_option(argc, argv)) return 0;
  if (platform::crt::refuse_option_arguments(argc, argv)) return 2;
  platform::notify::install_device_clock();
  // "Now" and every local time are the device's, whatever TZ the program was started with.
  (void)platform::notify::install_device_zone();
  // The device passes the argument string as one argument; several are joined with single spaces.
  std::string joined;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  std::u16string command_line = platform::core::to_device(joined);
  return WinMain(GetModuleHandleW(nullptr), nullptr, command_line.data(), 1);
}
