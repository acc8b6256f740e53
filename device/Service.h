// The notification service: sleeps until the earliest pending time notification and starts its
// application at its start time. One per device folder (see platform/host/ServiceLock.h).
//
// It wakes only for its timer (armed at an absolute host instant, cancelled when the host clock
// is set), a datagram on service.sock (a database change or a device clock change), a change
// of /etc/localtime, or a signal. A notification is claimed (it reads as signalled) and
// committed before its application starts, and confirmed after; so a crash never repeats a
// firing, and at its next start the service fires again the claims it had not started yet.
//
// To start on the millisecond, the timer goes off a lead ahead (LeadPolicy.h); the claim is
// committed then, and the service sleeps to the exact instant, checks that the notification was
// not removed or replaced meanwhile, and spawns (Firings.h). Its event log records: "service",
// "claim", "start", "start-failed", "exit", "withdrawn", "reclaimed", "unconfirmed", "timezone"
// and "skip" (platform/notify/EventKinds.h).
#pragma once
#include <filesystem>

namespace device {

// Runs until SIGTERM or SIGINT; SIGHUP re-plans. When ready_fd is not -1 it receives one byte
// once the service holds its lock, listens on its socket and has opened the database, and is
// then closed.
// Returns the process's exit status: 0 after a clean stop, 1 when another service holds the
// lock or the service could not set itself up (one line on stderr says why, as
// "morrowset-device serve: ...").
int serve_notifications(const std::filesystem::path& folder, int ready_fd);

}  // namespace device
