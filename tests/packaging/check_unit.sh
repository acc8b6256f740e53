#!/bin/sh
# The user unit as the build writes it: the settings its service relies on, and what systemd
# itself says of the file (systemd-analyze verify, with the unit's command pointed at the built
# tool; nothing at all is the pass). Usage: check_unit.sh UNIT TOOL
set -u
unit=$1
tool=$2
status=0
check() {
  what=$1
  shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; status=1; fi
}
has() { grep -qx "$1" "$unit"; }
check "it says READY when its claims are recovered" has 'Type=notify'
# A stop, a restart or a crash followed by Restart= ends the service alone: lead children and
# started programs go on (cron and atd do the same).
check "a stop ends the service, not its programs" has 'KillMode=process'
check "a service refusing for another ends cleanly" has 'SuccessExitStatus=4'
check "and is not restarted" has 'RestartPreventExitStatus=4'
check "it names its manual" has 'Documentation=man:morrowset-device(1)'
if command -v systemd-analyze >/dev/null 2>&1; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  mkdir -m 700 "$work/runtime"
  sed "s|^ExecStart=[^ ]*|ExecStart=$tool|" "$unit" >"$work/morrowset-device.service"
  said=$(cd "$work" && XDG_RUNTIME_DIR="$work/runtime" \
    systemd-analyze verify --user --man=no ./morrowset-device.service 2>&1)
  check "systemd reads it without a word (${said:-nothing said})" test -z "$said"
else
  echo "skipped: systemd-analyze is not installed"
fi
exit $status
