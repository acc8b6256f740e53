// The device tool's commands other than the service's own (ServiceControl.h, Service.h). Each
// returns the process's exit status; failures print one line on stderr (Report.h) and change
// nothing.
#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace device::tool {

// Every notification: under a header and over a count (no legend: the rows alone), or one JSON
// object a line.
int list_notifications(bool json, bool legend);
int add_notification(const std::string& application, const std::optional<std::string>& arguments,
                     const std::string& at, unsigned long type);
int remove_notification(const std::string& handle);
int show_power();
int set_power(const std::string& state);
// The host-power setting: printed ("on" or "off") or set ("on" or "off").
int show_host_power();
int set_host_power(const std::string& setting);
// status's line on host power, printed only while it is on: "host power: on", with the
// running service's word on waking the machine. Nothing is created where no database is.
void print_host_power_status(const std::filesystem::path& folder, bool running);
int show_clock();
int set_clock(const std::string& wall_time);
int reset_clock();
// The device's time zone: printed ("<zone>", with "  (the host's)" while it follows the host),
// set to a zone name of the host's database, or made to follow the host's zone again.
int show_zone();
int set_zone(const std::string& name);
int follow_host_zone();
// log: every record, or the last `lines` of those written at or after `since` (device-local:
// a wall time as add --at takes it, or a date alone for its midnight); then, following, each
// new one as it is written. Paged on a terminal unless following or told not to.
struct LogRequest {
  bool json = false;
  bool follow = false;
  bool pager = true;
  std::optional<std::size_t> lines;
  std::optional<std::string> since;
};
int show_log(const LogRequest& request);
// Reads every page of the database file: prints "ok", or what it found (and fails). Nothing is
// changed, damaged or not.
int check_database();

}  // namespace device::tool
