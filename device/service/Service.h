// The notification service: sleeps until the earliest pending time notification and starts its
// application at its start time. One per device folder (see platform/host/ServiceLock.h).
//
// It acts only on its timer (armed at an absolute host instant, cancelled when the host clock is
// set), a datagram on service.sock notifying it of a change (the database's or the device clock's),
// a write to the database's log (the same changes, should their datagram be lost), a change in its
// folder, a change of /etc/localtime, or a signal. Its local times are in the device's time zone
// (its setting, else the host's, followed when /etc/localtime is replaced), which every program it
// starts gets as TZ. A notification is claimed (it reads as signalled) and committed before its
// application starts, and confirmed after; so a crash never repeats a firing, and a claim a crash
// left behind is settled at the next start (Recovery.h).
//
// To start on the millisecond, the timer goes off a lead ahead (LeadPolicy.h): the
// notifications due within it are claimed as one batch, each with a lead child (made by its
// small lead forker, platform/host/LeadForker.h) to exec its program at the exact instant, which goes on even if the service is killed meanwhile; a
// notification removed or replaced before its instant is withdrawn, and one whose child was
// killed or stopped is started by the service itself (Firings.h). Whether a child took the word
// to exec is kept in service.leads (platform/host/LeadWords.h), for the next service to read. With
// host power on it also keeps a wake alarm ahead of the next notification and records the host's
// resumes, after which what is due fires, late (HostWake.h). It is its descendants' subreaper, so
// the programs its programs leave behind end in its hands (RunningPrograms.h), and it gives each
// program its own output streams (ProgramOutput.h). Its event log records: "service", "claim",
// "start", "start-failed", "exit", "withdrawn", "reclaimed", "unconfirmed", "handed",
// "timezone", "skip", "wake-alarm", "resume-watch", "resume" and, for each line it writes on
// stderr, "complaint" (platform/notify/EventKinds.h).
#pragma once
#include <filesystem>

#include "platform/host/TimeZones.h"

namespace device::service {

// serve's exit status when another service already serves the folder; the user unit counts it
// a success and never restarts on it (SuccessExitStatus=, RestartPreventExitStatus=).
inline constexpr int kAnotherServiceServes = 4;

// Runs until SIGTERM or SIGINT; SIGHUP re-plans. When ready_fd is not -1 it receives one byte
// once the service holds its lock, listens on its socket and has opened the database, and is
// then closed.
// Returns the process's exit status: 0 after a clean stop; kAnotherServiceServes when another
// service holds the lock; 1 when the service could not set itself up, or its folder, database
// or lock was removed, moved or replaced while it ran (also seen just before a firing: a
// folder moved with its parent fires nothing more). One line on stderr says why, as
// "morrowset-device serve: ...".
// Started by systemd (Type=notify, $NOTIFY_SOCKET set) it says READY=1 at the moment it
// writes its ready byte, once its claims are recovered; refusing for another service, it says
// READY=1 and its reason as STATUS= and waits for the manager to read them before it ends, so
// the unit ends cleanly rather than failing and being restarted. Its stderr a journal stream
// ($JOURNAL_STREAM), its programs log to the journal, else to the run log (ProgramOutput.h).
// `zone_file` names the host's zone (tests give another than /etc/localtime).
int serve_notifications(const std::filesystem::path& folder, int ready_fd,
                        const std::filesystem::path& zone_file = platform::host::kHostZoneFile);

}  // namespace device::service
