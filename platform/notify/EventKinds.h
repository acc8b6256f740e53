// Every kind of record in the device's event log, a line each with its fields in the order
// written. Fields are JSON (JsonText.h); "handle" is a notification handle's value, "due" in
// the service's records a device wall time "YYYY-MM-DD HH:MM:SS", device text exact.
#pragma once
#include <string_view>

namespace platform::notify::event_kind {

// Notification records (the database): handle, type, application, start (when it has one).
inline constexpr std::string_view kRegister = "register";
inline constexpr std::string_view kReplace = "replace";  // the same fields, new values
inline constexpr std::string_view kRemove = "remove";    // the same fields, as it was
// A notification claimed by the service: handle, due (host instant in clock ticks), lead (the
// pid of the process that starts it, when one does).
inline constexpr std::string_view kClaim = "claim";
// A change the service could not be notified of: error (the line the caller got).
inline constexpr std::string_view kNotifyFailed = "wake-failed";
// The power state changed: from, to, cause.
inline constexpr std::string_view kPower = "power";
// The host-power setting changed: on.
inline constexpr std::string_view kHostPower = "host-power";
// The service saw the host resume from suspend: wall_ms, monotonic_us, alarm_ms (when armed),
// woken_by_us.
inline constexpr std::string_view kResume = "resume";
// The service's wake alarm: event "armed", at_ms (host CLOCK_REALTIME), via ("direct" or
// "helper"); "expired", at_ms; "cancelled"; "unavailable", reason (why the machine will not be
// woken).
inline constexpr std::string_view kWakeAlarm = "wake-alarm";
// How the service notices the host's resumes, said as host power is turned on: via ("logind",
// or "clocks" alone), detail (why not logind).
inline constexpr std::string_view kResumeWatch = "resume-watch";

// The system calls: CreateProcessW started a program: program (device path), path (host file),
// arguments (array), pid, parent (the pid of the process that started it).
inline constexpr std::string_view kProcess = "process";
// CreateProcessW did not: program, error (last-error code), detail.
inline constexpr std::string_view kProcessFailed = "process-failed";
// MessageBoxW: caption, text, type.
inline constexpr std::string_view kMessage = "message";
// keybd_event: vk, scan, up.
inline constexpr std::string_view kKey = "key";
// With host power on, GetSystemPowerState's reading of the host: state ("on" or "unattended"),
// reason ("woken-by-us" or why not: "no-resume", "resume-unknown", "not-our-alarm", "slept-since",
// "resume-too-old", "resume-of-another-boot", "idle-unknown", "user-input"), detail (why the
// resume or the idle hint is unknown, when one is).
inline constexpr std::string_view kHostState = "host-state";
// The run's sleep block lock on the host: event "held", why; "failed", detail; "released".
inline constexpr std::string_view kKeepAwake = "keep-awake";
// The power key's release with host power on: requested (whether Suspend was asked), reason
// ("woken-by-us" when it was; else "not-woken-by-this-run", "no-logind", "cannot-ask",
// "cannot-suspend", "locks-unknown", "inhibited", "denied", "failed" or a reading's reason),
// detail (the other party's lock, logind's answer or the error, when there is one).
inline constexpr std::string_view kHostSuspend = "host-suspend";

// The device tool: the device clock was set: offset_ms, device_time.
inline constexpr std::string_view kClock = "clock";
// The service: event "start", pid, timer (its clock), zone (the TZ value its local times and
// started programs use); or event "stop", pid, fired, replans,
// replan_median_us, replan_p99_us, replan_max_us.
inline constexpr std::string_view kService = "service";
// The service started a notification's application: handle, application, due,
// exec_lateness_ms (from the due instant to the exec call, not to the program's first
// instruction, which the loading of the program comes between), late (found past its instant,
// or started more than 20 ms after it), by ("lead": its lead child; "service": the service
// itself, the child having been killed or stopped), woke_ahead_ms, prepared_ms, pid.
inline constexpr std::string_view kStart = "start";
// It could not: handle, application, due, exec_lateness_ms, late, by, woke_ahead_ms, prepared_ms,
// error, detail.
inline constexpr std::string_view kStartFailed = "start-failed";
// A program the service started ended: handle, application, pid, status ({code} or {signal}),
// duration_ms. Or, reaped by the service as its subreaper, a program that CreateProcessW started
// and that outlived the program that started it (a scheduled run's command): handle (of the
// notification whose program started it, when the service started that one), pid, parent,
// process (its "process" record's fields), status, duration_ms (its whole life, to 10 ms).
// Programs write their output to the journal under the identifier "morrowset-<handle>" when the
// service logs there (its user unit), else to the device folder's run.log; never to service.err.
inline constexpr std::string_view kExit = "exit";
// Removed or replaced while the service waited for its instant, so not started: handle, due.
inline constexpr std::string_view kWithdrawn = "withdrawn";
// A claim a killed service had not started, pending again: handle, due, lead (when its lead
// child's word was still waiting, and was taken by the next service).
inline constexpr std::string_view kReclaimed = "reclaimed";
// A claim a killed service may have started; not fired again: handle, due.
inline constexpr std::string_view kUnconfirmed = "unconfirmed";
// A claim of an ended service whose lead process took its word to start it (or, with no word to
// tell, starts it), so settled without a start of this service's own: handle, due, lead.
inline constexpr std::string_view kHanded = "handed";
// The device's time zone changed: zone (the TZ value now in effect), cause ("host": the service
// saw /etc/localtime replaced and read it again; "setting": the device tool changed the setting).
inline constexpr std::string_view kTimeZone = "timezone";
// A line the service wrote on its stderr (service.err), kept here too: line.
inline constexpr std::string_view kComplaint = "complaint";
// A notification that cannot be fired, settled without a start: handle, reason.
inline constexpr std::string_view kSkip = "skip";

}  // namespace platform::notify::event_kind
