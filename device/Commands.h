// The device tool's commands other than the service's own (ServiceControl.h, Service.h). Each
// returns the process's exit status; failures print one line on stderr (Report.h) and change
// nothing.
#pragma once
#include <optional>
#include <string>

namespace device {

int list_notifications(bool json);
int add_notification(const std::string& application, const std::optional<std::string>& arguments,
                     const std::string& at, unsigned long type);
int remove_notification(const std::string& handle);
int show_power();
int set_power(const std::string& state);
int show_clock();
int set_clock(const std::string& wall_time);
int reset_clock();
// The device's time zone: printed ("<zone>", with "  (the host's)" while it follows the host),
// set to a zone name of the host's database, or made to follow the host's zone again.
int show_zone();
int set_zone(const std::string& name);
int follow_host_zone();
int show_log(bool json, bool follow);

}  // namespace device
