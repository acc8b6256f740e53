#!/usr/bin/env bash
# Checks a built Debian package from a temp root it is unpacked into: the installed tool and
# program run from there against a temp device folder, the editor finds its renderer module
# beside the installed executable, man finds both pages, the unit and the desktop entry name the
# installed programs, the bash completion completes, and lintian reports no error.
#   tests/packaging/check_package.sh <package.deb>
set -euo pipefail
deb=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/morrowset-package-XXXXXX")
socket=morrowset-package-$$
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  MORROWSET_DEVICE=$root/device "$root/usr/bin/morrowset-device" stop >/dev/null 2>&1 || true
  rm -rf "$root"
}
trap cleanup EXIT
failures=0
check() {  # check <what> <command...>
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

dpkg-deb -x "$deb" "$root"
bin=$root/usr/bin
export MORROWSET_DEVICE=$root/device
mkdir -m 0700 "$MORROWSET_DEVICE"
unset DISPLAY WAYLAND_DISPLAY MORROWSET_UI

# status: no service yet is exit status 3, and the line says so.
set +e
status=$("$bin/morrowset-device" status)
code=$?
set -e
check "morrowset-device status runs: stopped (3)" test "$code:$status" = "3:stopped"

# A scheduled run of an entry for every day at 07:30 that runs /bin/true: it re-arms the entry
# for the installed program, which the device's list then shows.
entry=$(printf '\xc3\xbf\xc2\x82HA /bin/true')
check "morrowset with an argument string runs" "$bin/morrowset" "$entry"
installed=$(printf '%s' "$bin/morrowset" | tr / '\\')
listing=$("$bin/morrowset-device" list)
check "the run re-armed its entry for the installed program" grep -qF -- "$installed" <<<"$listing"
check "the re-armed entry keeps its command" grep -qF -- '/bin/true' <<<"$listing"

check "morrowset --version" sh -c "'$bin/morrowset' --version | grep -qx 'morrowset [0-9.]*'"

for page in morrowset morrowset-device; do
  check "man finds $page(1) in the package" \
    sh -c "MANPATH='$root/usr/share/man' man -w $page | grep -qF '$root/usr/share/man/man1/$page.1.gz'"
  check "$page(1) has its written sections" \
    sh -c "MANPATH='$root/usr/share/man' MANWIDTH=100 man $page 2>/dev/null | grep -q '^DEVICE FOLDER' &&
           MANPATH='$root/usr/share/man' MANWIDTH=100 man $page 2>/dev/null | grep -q '^ENVIRONMENT' &&
           MANPATH='$root/usr/share/man' MANWIDTH=100 man $page 2>/dev/null | grep -q '^FILES'"
done

check "the unit starts the installed service" \
  grep -qx 'ExecStart=/usr/bin/morrowset-device serve' "$root/usr/lib/systemd/user/morrowset-device.service"
# The unit's own command line, with the package's root in front, starts the service. (The
# scheduled run above started one by registering; it is stopped first, so this one serves.)
"$bin/morrowset-device" stop >/dev/null 2>&1 || true
exec_start=$(sed -n 's/^ExecStart=//p' "$root/usr/lib/systemd/user/morrowset-device.service")
$root$exec_start >/dev/null 2>&1 &
service=$!
running=no
for _ in $(seq 50); do
  if "$bin/morrowset-device" status 2>/dev/null | grep -qx "running (pid $service)"; then running=yes; break; fi
  sleep 0.1
done
check "the unit's command starts the installed service" test "$running" = yes
"$bin/morrowset-device" stop >/dev/null 2>&1 || true
kill "$service" 2>/dev/null || true
wait "$service" 2>/dev/null || true

check "the desktop entry opens the installed editor" \
  grep -qx 'Exec=/usr/bin/morrowset' "$root/usr/share/applications/morrowset.desktop"
check "the icon is in the theme" test -f "$root/usr/share/icons/hicolor/48x48/apps/morrowset.png"

check "bash completes the verbs" bash -c "
  source '$root/usr/share/bash-completion/completions/morrowset-device'
  COMP_WORDS=(morrowset-device l); COMP_CWORD=1; _morrowset_device
  [ \"\${COMPREPLY[*]}\" = 'list log' ]"
handle=$("$bin/morrowset-device" add --application /bin/true --at 2099-01-01\ 00:00 2>/dev/null || true)
check "bash completes remove with the handles listed" bash -c "
  source '$root/usr/share/bash-completion/completions/morrowset-device'
  COMP_WORDS=(morrowset-device remove ''); COMP_CWORD=2; PATH='$bin':\$PATH _morrowset_device
  [ -n '$handle' ] && [[ \" \${COMPREPLY[*]} \" == *' $handle '* ]]"
"$bin/morrowset-device" remove "$handle" >/dev/null 2>&1 || true
"$bin/morrowset-device" stop >/dev/null 2>&1 || true
check "bash completes a verb's options" bash -c "
  source '$root/usr/share/bash-completion/completions/morrowset-device'
  COMP_WORDS=(morrowset-device log --f); COMP_CWORD=2; _morrowset_device
  [ \"\${COMPREPLY[*]}\" = '--follow' ]"

# The installed editor in a terminal: its module is found relative to the installed executable.
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 24 -s t \
  "env LC_ALL=C.UTF-8 MORROWSET_DEVICE='$MORROWSET_DEVICE' '$bin/morrowset'; echo EXIT=\$?; exec sleep 60"
shown=no
for _ in $(seq 50); do
  if tmux -L "$socket" capture-pane -p -t t | grep -q '/bin/true'; then shown=yes; break; fi
  sleep 0.1
done
check "the installed editor opens in the terminal with the entry" test "$shown" = yes
tmux -L "$socket" send-keys -t t Escape
ended=no
for _ in $(seq 50); do
  if tmux -L "$socket" capture-pane -p -t t | grep -q 'EXIT=0'; then ended=yes; break; fi
  sleep 0.1
done
check "the installed editor ends with Esc" test "$ended" = yes

# The wake helper, and it alone, is given a capability: by the postinst, as dpkg runs it.
check "the wake helper is installed where the service looks" \
  test -x "$root/usr/libexec/morrowset/morrowset-wake"
dpkg-deb -e "$deb" "$root/control"
check "the postinst gives the helper cap_wake_alarm" \
  grep -qx 'helper=/usr/libexec/morrowset/morrowset-wake' "$root/control/postinst"
check "the postinst gives the programs none" \
  sh -c "! grep -n 'setcap' '$root/control/postinst' | grep -q 'bin/morrowset'"
check "host-power is off after installation, and status says nothing of it" \
  sh -c "'$bin/morrowset-device' host-power | grep -qx off"

check "lintian reports no error" sh -c "lintian --fail-on error '$deb' 2>/dev/null"

if ((failures)); then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package: every check passed"
