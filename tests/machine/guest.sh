#!/bin/bash
# The scenarios, run as root inside the guest by its job unit, in two boots: the first installs
# the package and runs all but the one across a power-off, which the second boot finishes. Each
# scenario adds one row to rows.tsv (number, what was done, what was seen, PASS or FAIL); the
# results disk gets them as a tar at the end of each boot. Requests to the host (qmp.py) go out
# as "@host ..." lines on this script's output, the guest's second serial port.
set -u
job=/run/job
state=/var/lib/machine-test
mkdir -p "$state"
rows=$state/rows.tsv
user=tester
uid=1000
home=/home/$user
probe_dir=$home/probe
export LANG=C.UTF-8 TZ=UTC

say() { echo "guest: $*"; }
host() { echo "@host $*"; }
row() { # number, done, seen, verdict
  printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$rows"
  say "scenario $1: $4: $3"
}
u() {
  runuser -u "$user" -- env HOME="$home" USER="$user" XDG_RUNTIME_DIR=/run/user/$uid \
    DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/$uid/bus PATH=/usr/bin:/bin "$@"
}
dev() { u morrowset-device "$@"; }
unit() { u systemctl --user "$@"; }
last_id() { dev log --json | tail -1 | sed -n 's/^{"id":\([0-9]*\).*/\1/p'; }
# The log's records after id $1, one JSON object a line; kind $2 when given.
since() {
  dev log --json | awk -v n="$1" -v k="${2:-}" '{
    match($0, /"id":[0-9]+/); id = substr($0, RSTART + 5, RLENGTH - 5) + 0
    if (id > n && (k == "" || index($0, "\"kind\":\"" k "\"") > 0)) print }'
}
count() { since "$1" "$2" | grep -c -- "${3:-}" || true; }
# Waits (at most $1 s) until the command after it succeeds.
until_ok() {
  local end=$(($(date +%s) + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$end" ] && return 1
    sleep 1
  done
}
# The first whole minute at least $1 s from now, as seconds since the epoch.
minute_after() { local t=$(($(date +%s) + $1)); echo $(((t + 59) / 60 * 60)); }
# An entry for every day at the minute of $2 running the probe named $1; $3 the options'
# bits over the marker and "enabled" (1 wake, 4 suspend); prints its handle.
entry() {
  local name=$1 at=$2 options=${3:-0}
  local h m flags
  h=$(date -u -d "@$at" +%-H)
  m=$(date -u -d "@$at" +%-M)
  flags=$((0x82 | options))
  local arguments
  arguments=$(printf "\\u00ff\\u00$(printf %x $flags)\\x$(printf %x $((65 + h)))\\x$(printf %x $((65 + m))) %s" \
    "\\opt\\mt\\probe $name")
  dev add --application '\usr\bin\morrowset' --arguments "$arguments" \
    --at "$(date -u -d "@$at" '+%Y-%m-%d %H:%M:%S')"
}
started() { [ -s "$probe_dir/$1" ] && grep -c start "$probe_dir/$1" || echo 0; }
wait_until() { while [ "$(date +%s)" -lt "$1" ]; do sleep 1; done; }

finish() {
  mkdir -p /run/out
  cp "$rows" /run/out/rows.tsv 2>/dev/null || : >/run/out/rows.tsv
  dev log >/run/out/event-log.txt 2>&1
  journalctl -b --no-pager >/run/out/journal.txt 2>&1
  cp -r "$probe_dir" /run/out/probe 2>/dev/null
  cp "$state"/*.txt /run/out/ 2>/dev/null
  tar -cf /dev/disk/by-id/virtio-results -C /run/out . && sync
}

phase=$(cat "$state/phase" 2>/dev/null || echo 1)
say "boot $phase"
if [ "$phase" = 1 ]; then
  . "$job/scenarios-boot1.sh"
  echo 2 >"$state/phase"
else
  . "$job/scenarios-boot2.sh"
fi
finish
say "done"
