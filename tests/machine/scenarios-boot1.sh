# The first boot (sourced by guest.sh): the package installed and the unit enabled as a user
# would, then scenarios 1-5 and 7, and scenario 6 and 8 set up for the second boot.
# Notifications are registered at whole seconds relative to the guest's clock; an entry's own
# time of day (its argument string) says only when it is re-armed for.

# The records of kind $2 after id $1 written from $3 to $4 (seconds since the epoch).
within() {
  since "$1" "$2" | awk -v lo="$(date -u -d "@$3" '+%F %T')" -v hi="$(date -u -d "@$4" '+%F %T')" '{
    match($0, /"at":"[^"]*"/); at = substr($0, RSTART + 6, 19); if (at >= lo && at <= hi) print }'
}
fields() { sed 's/.*"fields"://; s/}$//'; }
inhibit_seen() { grep -q 'morrowset' "$probe_dir/$1.inhibit" 2>/dev/null && grep 'morrowset' "$probe_dir/$1.inhibit" | grep -q block; }

setup_failed() {
  for n in 1 2 3 4 5 6 7 8; do row "$n" "(not run)" "setup failed: $1" FAIL; done
  finish
  systemctl poweroff
  exit 0
}

# --- set-up -------------------------------------------------------------------------------
until_ok 120 sh -c "loginctl list-sessions --no-legend | grep -q ' $user .*seat0.*tty1'" ||
  setup_failed "no session of $user on seat0/tty1"
session=$(loginctl list-sessions --no-legend | awk -v u="$user" '$3 == u && /tty1/ {print $1; exit}')
say "session $session: $(loginctl show-session "$session" -p Active -p Seat -p TTY --value | tr '\n' ' ')"
mkdir -p /opt/mt && cp "$job/probe" /opt/mt/probe && chmod 755 /opt/mt /opt/mt/probe
install -d -o "$user" -g "$user" "$probe_dir"
debs=$(ls "$job"/debs/*.deb)
if ! DEBIAN_FRONTEND=noninteractive apt-get install -y $debs >"$state/apt.txt" 2>&1; then
  cat "$state/apt.txt"
  setup_failed "apt could not install the package"
fi
caps=$(getcap /usr/libexec/morrowset/morrowset-wake)
say "helper: $caps"
case $caps in *cap_wake_alarm*) ;; *) setup_failed "the helper has no cap_wake_alarm ($caps)" ;; esac
until_ok 60 test -S /run/user/$uid/bus || setup_failed "no user bus for $user"
unit enable --now morrowset-device.service || setup_failed "systemctl --user enable --now failed"
until_ok 30 sh -c "runuser -u $user -- morrowset-device status | grep -q running" ||
  setup_failed "the service did not start under the unit"
dev host-power on || setup_failed "host-power on failed"
dev clock zone UTC >/dev/null 2>&1 || true

# --- 1: restart while a program runs; start beside the unit; status ----------------------
echo 45 >/opt/mt/sleep.s1
mark=$(last_id)
e1=$(($(date +%s) + 8))
entry s1 "$e1" 0 >/dev/null
wait_until $((e1 + 2))
until_ok 20 test -s "$probe_dir/s1"
probe_pid=$(pgrep -u "$user" -f '/opt/mt/probe s1' | head -1)
unit restart morrowset-device.service
restart_status=$?
sleep 3
alive=no
[ -n "$probe_pid" ] && kill -0 "$probe_pid" 2>/dev/null && alive=yes
e1b=$(($(date +%s) + 10))
entry s1b "$e1b" 0 >/dev/null
wait_until $((e1b + 8))
# A service started by the tool holds the folder; the unit started beside it must not loop.
unit stop morrowset-device.service
dev start >/dev/null 2>&1
beside_status=$?
unit reset-failed morrowset-device.service 2>/dev/null
unit start morrowset-device.service
sleep 8
beside_restarts=$(unit show -p NRestarts --value morrowset-device.service)
beside="NRestarts=$beside_restarts, $(unit show -p ActiveState -p Result morrowset-device.service | tr '\n' ' ')"
dev stop >/dev/null 2>&1
unit restart morrowset-device.service
# Read at once: a unit that says when it is ready is active only then, and the restart waits.
active=$(unit show -p Type -p ActiveState -p SubState --value morrowset-device.service | tr '\n' '/')
restarts=$(unit show -p NRestarts --value morrowset-device.service)
status_text=$(unit status --no-pager morrowset-device.service 2>&1 | sed -n 3p | sed 's/^ *//')
starts_s1=$(started s1)
starts_s1b=$(started s1b)
seen="program kept running after restart: $alive; s1 started $starts_s1, next entry $starts_s1b time(s); unit started beside a service of the tool (exit $beside_status): $beside; after: NRestarts=$restarts; type/state $active; $status_text"
verdict=FAIL
[ "$restart_status" = 0 ] && [ "$alive" = yes ] && [ "$starts_s1" = 1 ] && [ "$starts_s1b" = 1 ] &&
  [ "$beside_status" = 0 ] && [ "$beside_restarts" = 0 ] && [ "$restarts" = 0 ] &&
  [ "$active" = "notify/active/running/" ] && verdict=PASS
row 1 "an entry's program running 45 s; systemctl --user restart; the next entry; the unit started while morrowset-device start serves the folder" "$seen" $verdict

# --- 2: an entry made with the terminal editor fires under the unit -------------------------
mark=$(last_id)
e2=$(minute_after 50)
h2=$(date -u -d "@$e2" +%-H)
m2=$(date -u -d "@$e2" +%-M)
echo 1 >/opt/mt/sleep.s2
# Each key sequence in one call: a guest under emulation is slow to start a program, and the
# minute typed in must still be ahead when Apply is pressed.
ed() { u tmux -L mt send-keys -t ed "$@"; sleep 0.5; }
u tmux -L mt new-session -d -s ed -x 80 -y 24 "env TERM=xterm-256color MORROWSET_UI=terminal morrowset; sleep 600"
sleep 3
# The entries so far fill the command box: its list's last line, "Add New...", makes a new one.
ed F4 Down Down Down Down Down Down Down Down Down Down Enter
ed -l '\opt\mt\probe s2'
ed Tab Space Tab
ed -l "$h2"
ed Tab
ed -l "$m2"
ed Tab Space Tab Space Tab Space Tab Space Tab Space Tab Space Tab Tab Tab Tab Space BTab BTab Space
sleep 2
u tmux -L mt capture-pane -p -t ed >"$state/editor.txt"
ed Escape
sleep 1
u tmux -L mt kill-server 2>/dev/null
listed=$(dev list | grep 'probe s2' | head -1)
wait_until $((e2 + 8))
starts=$(started s2)
start_rec=$(within "$mark" start $((e2 - 1)) $((e2 + 5)) | head -1)
exit_rec=$(within "$mark" exit $((e2 - 1)) $((e2 + 8)) | fields | head -1)
in_journal=$(journalctl --user -M "$user@" --no-pager 2>/dev/null | grep -c 'probe s2.*start\|start s2' || true)
[ "$in_journal" -gt 0 ] 2>/dev/null || in_journal=$(journalctl _UID=$uid --no-pager | grep -c 'start s2' || true)
seen="listed: ${listed:-nothing}; started $starts time(s); exit record: ${exit_rec:-none}; output lines in the journal: $in_journal"
verdict=FAIL
[ -n "$listed" ] && [ "$starts" = 1 ] && [ -n "$start_rec" ] && [ -n "$exit_rec" ] && [ "$in_journal" -gt 0 ] && verdict=PASS
row 2 "entry at $(printf %02d:%02d "$h2" "$m2") made in the terminal editor (tmux), Apply" "$seen" $verdict

# --- 3 and 4: wake, run, re-suspend; and a key after the resume ---------------------------
for n in s3a s3b s3c s4; do echo 3 >/opt/mt/sleep.$n; done
mark=$(last_id)
base=$(($(date +%s) + 70))
e3a=$base e3b=$((base + 35)) e3c=$((base + 70)) e4=$((base + 105))
for pair in "s3a $e3a" "s3b $e3b" "s3c $e3c" "s4 $e4"; do entry $pair 5 >/dev/null; done
host mark s3 $e3a $e3b $e3c
host mark s4 $e4
sleep 5
say "suspending for scenario 3 ($((e3a - $(date +%s))) s before its first entry)"
systemctl suspend
# Scenario 4's key comes once the service has seen the resume by its alarm: the keyboard then
# works again (a key during the thaw is lost) and the key is surely after the resume.
keyed=no
while [ "$(date +%s)" -lt $((e4 + 25)) ]; do
  if [ $keyed = no ] && since "$mark" resume | grep -q "\"alarm_ms\":$(((e4 - 15) * 1000))[,}]"; then
    host key
    keyed=yes
  fi
  sleep 0.5
done
verdict=PASS
seen=""
for pair in "s3a $e3a" "s3b $e3b" "s3c $e3c"; do
  set -- $pair
  resume=$(within "$mark" resume $(($2 - 20)) "$2" | fields | tr '\n' ' ')
  hstate=$(within "$mark" host-state "$2" $(($2 + 10)) | fields | tr '\n' ' ')
  keep=$(within "$mark" keep-awake $(($2 - 1)) $(($2 + 15)) | grep -o '"event":"[a-z-]*"' | tr '\n' ',')
  susp=$(within "$mark" host-suspend "$2" $(($2 + 15)) | fields | tr '\n' ' ')
  lock=no
  inhibit_seen "$1" && lock=yes
  seen="$seen$1: resume $resume; started $(started "$1"); host-state $hstate; keep-awake $keep lock listed: $lock; host-suspend $susp. "
  { [ "$(started "$1")" = 1 ] && [ "$lock" = yes ] && echo "$resume" | grep -q '"woken_by_us":true' &&
    echo "$hstate" | grep -q unattended && echo "$susp" | grep -q '"requested":true'; } || verdict=FAIL
done
ours=$(since "$mark" resume | grep -c '"woken_by_us":true' || true)
seen="${seen}resumes woken by us: $ours"
[ "$ours" -ge 3 ] || verdict=FAIL
row 3 "host power on; systemctl suspend 65 s before 3 entries 35 s apart (wake, suspend)" "$seen" $verdict

resume=$(within "$mark" resume $((e4 - 20)) "$e4" | fields | tr '\n' ' ')
hstate=$(within "$mark" host-state "$e4" $((e4 + 10)) | fields | tr '\n' ' ')
susp=$(within "$mark" host-suspend "$e4" $((e4 + 15)) | fields | tr '\n' ' ')
seen="resume $resume; started $(started s4); host-state $hstate; host-suspend ${susp:-none}"
verdict=FAIL
[ "$(started s4)" = 1 ] && echo "$hstate" | grep -q '"reason":"user-input"' &&
  ! echo "$susp" | grep -q '"requested":true' && verdict=PASS
row 4 "the next entry woken by its alarm, a key (QMP send-key) on tty1 after the resume" "$seen" $verdict

# --- 5: lingering with no session -------------------------------------------------------
systemctl stop getty@tty1.service
loginctl terminate-session "$session" 2>/dev/null
until_ok 30 sh -c "! loginctl list-sessions --no-legend | grep -q ' $user '"
sessions=$(loginctl list-sessions --no-legend | grep -c " $user " || true)
echo 3 >/opt/mt/sleep.s5
mark=$(last_id)
e5=$(($(date +%s) + 45))
entry s5 "$e5" 5 >/dev/null
host mark s5 $e5
sleep 3
systemctl suspend
wait_until $((e5 + 20))
ours=$(since "$mark" resume | grep -c '"woken_by_us":true' || true)
susp=$(since "$mark" host-suspend)
nsusp=$(printf '%s' "$susp" | grep -c . || true)
seen="sessions of $user: $sessions; resumes woken by us: $ours; started $(started s5); host-state $(since "$mark" host-state | fields | tr '\n' ' '); host-suspend records: $nsusp ($(printf '%s' "$susp" | head -1 | fields))"
verdict=FAIL
[ "$ours" -ge 1 ] && [ "$(started s5)" = 1 ] && [ "$nsusp" = 1 ] &&
  echo "$susp" | grep -q 'Interactive authentication required' && verdict=PASS
row 5 "lingering only (tty1 session ended); entry with wake and suspend; systemctl suspend 42 s before" "$seen" $verdict

# --- 7: suspended across an entry with host power off -------------------------------------
dev host-power off
mark=$(last_id)
e7=$(($(date +%s) + 15))
entry s7 "$e7" 0 >/dev/null
host wake-at $((e7 + 15))
host mark s7 $e7
sleep 2
systemctl suspend
# The guest's resume under emulation alone can take several seconds past the host's wake.
wait_until $((e7 + 40))
start_rec=$(within "$mark" start "$e7" $((e7 + 40)))
seen="started $(started s7); start records: $(printf '%s' "$start_rec" | grep -c . || true), $(printf '%s' "$start_rec" | grep -o '"late":[a-z]*' | head -1) (any time: $(since "$mark" start | grep -c . || true))"
verdict=FAIL
[ "$(started s7)" = 1 ] && [ "$(printf '%s' "$start_rec" | grep -c . || true)" = 1 ] &&
  echo "$start_rec" | grep -q '"late":true' && verdict=PASS
row 7 "host power off; suspended 13 s before an entry; the host wakes the guest 15 s after it" "$seen" $verdict
dev host-power on

# --- set-up of 6 and 8 for the second boot ------------------------------------------------
mkdir -p "$home/.config/systemd/user/morrowset-device.service.d"
printf '[Service]\nNoNewPrivileges=yes\n' >"$home/.config/systemd/user/morrowset-device.service.d/nnp.conf"
chown -R "$user:$user" "$home/.config"
echo 1 >/opt/mt/sleep.s6
last_id >"$state/mark6"
e6=$(($(date +%s) + 20))
entry s6 "$e6" 0 >/dev/null
echo "$e6" >"$state/e6"
host boot-after $((e6 + 10))
say "powering off across scenario 6's entry"
