// morrowset-device: the device tool. It runs the notification service and shows and changes
// what the device keeps: notifications, power state, host power, clock and event log.
#include <CLI/CLI.hpp>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/Report.h"
#include "device/service/OrphanedLead.h"
#include "device/service/Service.h"
#include "device/tool/Commands.h"
#include "device/tool/NearestWord.h"
#include "device/tool/ServiceControl.h"
#include "platform/host/LeadForker.h"
#include "platform/host/ProgramSpawn.h"
#include "platform/host/TimeZones.h"
#include "platform/notify/DeviceDirectory.h"
#include "platform/notify/DeviceState.h"

namespace {

using namespace device;
using namespace device::tool;

// An unknown command word, named with the nearest command, as git and systemctl answer it; CLI11
// itself would only say that a command is required, or that the word was not expected. The walk
// goes down through commands that take commands (clock) and stops at one that takes values.
std::optional<int> refuse_unknown_command(const CLI::App& app, int argc, char** argv) {
  // `at` is the command whose subcommands the next word is looked up in, and `path` the words
  // accepted so far, each followed by a space, so both can be put straight in front of another
  // word.
  const CLI::App* at = &app;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    // Options are passed over without being judged; that is left to the parser. So "--help foo" is
    // still refused for its unknown word foo.
    if (word.empty() || word[0] == '-') continue;
    // Given a filter, CLI11 returns the defined subcommands that pass it; without one it returns
    // those already parsed, which would be none here because parsing comes later.
    const auto commands = at->get_subcommands([](const CLI::App*) { return true; });
    // A command without subcommands ends the walk: what follows is its own values, such as the 5
    // in "log -n 5", or is for CLI11 to refuse.
    if (commands.empty()) return std::nullopt;
    std::vector<std::string> names;
    for (const CLI::App* command : commands) names.push_back(command->get_name());
    const CLI::App* next = nullptr;
    for (const CLI::App* command : commands) {
      if (command->get_name() == word) next = command;
    }
    if (next == nullptr) {
      // For "clock rest", `path` is "clock " and `said` is "clock rest"; if the nearest word is
      // reset, the hint reads "clock reset" and the help pointer "clock --help". At the top level
      // `path` is empty and the same text still reads properly.
      const std::string said = path + word;
      const auto nearest = nearest_word(word, names);
      return usage("unknown command \"" + said + "\"" +
                   (nearest ? "; did you mean \"" + path + *nearest + "\"?" : std::string()) +
                   " (see morrowset-device " + path + "--help)");
    }
    // A positional takes free text, so the next word cannot be judged as a command: in "clock zone
    // UTC" the walk stops at zone and never looks up UTC.
    if (!next->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty())
      return std::nullopt;
    at = next;
    path += word + " ";
  }
  // Each command word was known. A missing command or a bad option is still for app.parse to
  // report.
  return std::nullopt;
}

// Fits the commands that need just the device folder (start, stop and status): the folder is
// settled first, so a command never runs without one.
int with_folder(int (*command)(const std::filesystem::path&)) {
  const auto folder = platform::notify::directory();
  if (!folder) return report_last_error("cannot use the device folder");
  return command(*folder);
}

}  // namespace

int main(int argc, char** argv) {
  // Not a command for people either: the service's small forker of lead children, which does
  // nothing else and so stays small (LeadForker.h).
  if (argc == 2 && std::string_view(argv[1]) == platform::host::kLeadForkerCommand) {
    return platform::host::serve_lead_forks(platform::host::kPassedFd);
  }
  // Comes after the forker's branch, so that process never does this, and before the orphaned lead
  // and the ordinary commands.
  platform::notify::install_device_clock();
  // Not a command for people: a lead child whose service ended execs it (OrphanedLead.h).
  if (argc > 1 && argv[1] == device::service::kOrphanedLeadCommand) {
    return device::service::settle_orphaned_lead(argc, argv);
  }

  CLI::App app{"The device: its notification service, notifications, power, clock and event log."};
  app.name("morrowset-device");
  app.set_version_flag("--version", "morrowset-device " MORROWSET_VERSION);
  app.set_help_all_flag("--help-all", "Print this help message and every subcommand's options");
  // Exactly one top-level command is required, so at most one of the tests after parsing holds.
  app.require_subcommand(1);

  auto* serve = app.add_subcommand("serve", "run the notification service in the foreground");
  // CLI11 keeps a reference to each variable bound to an option and fills it in during parse, so
  // these locals must outlive that call. -1 means that no descriptor was given, as
  // serve_notifications expects. The empty group keeps the option out of the help text.
  int ready_fd = -1;
  serve
      ->add_option("--ready-fd", ready_fd,
                   "descriptor that receives a byte once the service is ready")
      ->group("");
  std::string zone_file = platform::host::kHostZoneFile;
  serve->add_option("--host-zone-file", zone_file, "the file naming the host's time zone")
      ->group("");
  auto* start =
      app.add_subcommand("start", "start the service in the background, once it is ready");
  auto* stop = app.add_subcommand("stop", "stop the service");
  auto* status = app.add_subcommand("status", "print running (pid) or stopped (exit status 3)");

  auto* list = app.add_subcommand("list", "list every notification");
  bool list_json = false;
  list->add_flag("--json", list_json, "one JSON object per line");
  bool list_no_legend = false;
  list->add_flag("--no-legend", list_no_legend, "the rows alone, without header and count");

  auto* add = app.add_subcommand("add", "register a time notification; prints its handle");
  std::string application, at;
  // Optional so that leaving out --arguments stays distinct from giving an empty string.
  std::optional<std::string> arguments;
  unsigned long type = 2;
  add->add_option("--application", application, "device path of the program")->required();
  add->add_option("--arguments", arguments, "its argument string");
  add->add_option("--at", at, "start, device local time: YYYY-MM-DD[T| ]HH:MM[:SS]")->required();
  // The range is that of an unsigned 32-bit value. Unsigned long can be wider, so 4294967296 would
  // otherwise parse and only lose its upper bits later.
  add->add_option("--type", type, "notification type (2 = time)")
      ->check(CLI::Range(0UL, 0xFFFFFFFFUL));

  auto* remove = app.add_subcommand("remove", "remove a notification");
  std::string handle;
  remove->add_option("handle", handle, "its handle, as list prints it")->required();

  auto* power = app.add_subcommand("power", "print the power state, or set it");
  // Whether a value was given is what chooses between printing and setting; host-power and clock
  // zone work the same way.
  std::optional<std::string> power_state;
  power->add_option("state", power_state, "on, unattended or suspended");

  auto* host_power =
      app.add_subcommand("host-power", "print whether the power calls act on the host, or set it");
  std::optional<std::string> host_power_setting;
  host_power
      ->add_option("setting", host_power_setting,
                   "on: wake the machine for each run and let the run keep it awake and put it "
                   "back to sleep; off (the default): the device's power is only emulated")
      ->check(CLI::IsMember({"on", "off"}));

  auto* clock = app.add_subcommand("clock", "print the device time");
  auto* clock_set = clock->add_subcommand("set", "set the device time (device local time)");
  std::string clock_time;
  clock_set->add_option("time", clock_time, "YYYY-MM-DD[T| ]HH:MM[:SS]")->required();
  auto* clock_reset = clock->add_subcommand("reset", "let the device time follow the host again");
  auto* clock_zone =
      clock->add_subcommand("zone", "print the device's time zone, or set it (a zone name)");
  std::optional<std::string> zone_name;
  bool zone_host = false;
  auto* zone_option =
      clock_zone->add_option("name", zone_name, "a zone of the host's database: Region/City, UTC");
  auto* host_flag = clock_zone->add_flag("--host", zone_host, "follow the host's time zone again");
  // Exclusion works in both directions in CLI11, so a name together with --host is a parse error
  // and neither silently wins in the dispatch below.
  zone_option->excludes(host_flag);
  // At least none and at most one: a bare "clock" is valid and prints the time.
  clock->require_subcommand(0, 1);

  auto* log = app.add_subcommand("log", "print the event log (through a pager on a terminal)");
  LogRequest log_request;
  // The flag has the opposite sense to LogRequest::pager, so it is parsed on its own and turned
  // over once parsing is done.
  bool no_pager = false;
  log->add_flag("--json", log_request.json, "one JSON object per line");
  log->add_flag(
      "-f,--follow", log_request.follow,
      "keep printing new records as they are written (inotify on the database files; no polling)");
  // Left unset it means every record, which is not the same as 0, a value the check accepts.
  log->add_option("-n,--lines", log_request.lines, "only the last N records")
      ->check(CLI::NonNegativeNumber);
  log->add_option("--since", log_request.since,
                  "only the records from TIME on: YYYY-MM-DD[ HH:MM[:SS]], device local time");
  log->add_flag("--no-pager", no_pager, "never page the output");

  auto* check =
      app.add_subcommand("check", "read every page of the database file; print ok or the damage");

  // Has to run before parse, whose own error would otherwise be the one the user sees.
  if (const auto refused = refuse_unknown_command(app, argc, argv)) return *refused;
  // CLI11 throws for help and version requests as well as for errors, and those types derive from
  // ParseError. Their handlers must stay ahead of the ParseError one, or asking for help would end
  // as a usage error.
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    // Once a subcommand has been parsed, CLI11's help() gives that subcommand's text, so "add
    // --help" prints the options of add.
    std::fputs(app.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion& e) {
    // For a version request the exception's message is the version text itself.
    std::fputs((std::string(e.what()) + "\n").c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp&) {
    std::fputs(app.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::ParseError& e) {
    // A subcommand's own --help arrives as CallForHelp too; anything else is bad input.
    (void)report(std::string(e.what()) + " (see morrowset-device --help)");
    // The status is always the usage one; what report returns is dropped above.
    return kUsageError;
  }

  // An App tests true when it was named on the command line. Serve does not go through with_folder
  // because it also passes on the ready descriptor and the zone file.
  if (*serve) {
    const auto folder = platform::notify::directory();
    if (!folder) return report_last_error("cannot use the device folder");
    return device::service::serve_notifications(*folder, ready_fd, zone_file);
  }
  if (*start) return with_folder(start_service);
  if (*stop) return with_folder(stop_service);
  if (*status) return with_folder(service_status);
  if (*add) return add_notification(application, arguments, at, type);
  if (*remove) return remove_notification(handle);
  if (*check) return check_database();
  if (*power) return power_state ? set_power(*power_state) : show_power();
  if (*host_power)
    return host_power_setting ? set_host_power(*host_power_setting) : show_host_power();
  // Every local time the tool reads or prints is the device's, whatever TZ it was started with.
  (void)platform::notify::install_device_zone();
  if (*list) return list_notifications(list_json, !list_no_legend);
  if (*clock) {
    // The nested commands are tested first, since `clock` is true for them as well; show_clock is
    // what remains when none was named.
    if (*clock_zone) {
      if (zone_host) return follow_host_zone();
      return zone_name ? set_zone(*zone_name) : show_zone();
    }
    if (*clock_set) return set_clock(clock_time);
    if (*clock_reset) return reset_clock();
    return show_clock();
  }
  log_request.pager = !no_pager;
  if (*log) return show_log(log_request);
  return 0;
}
