#!/usr/bin/env bash
# Checks the built Debian packages from a temp root they are unpacked into: the split (the
# window's module and its Qt libraries only in morrowset-qt), the package's autopkgtests
# (debian/tests) run against the unpacked programs, man finds both pages, the unit, the desktop
# entry and the autostart entry name the installed programs, the completions are where each
# shell looks, the postinst gives the wake helper alone its capability, and lintian reports no
# error or warning.
#   tests/packaging/check_package.sh <morrowset.deb> <morrowset-qt.deb>
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/morrowset-package-XXXXXX")
cleanup() {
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

main= qt=
for deb in "$@"; do
  case $(dpkg-deb -f "$deb" Package) in
    morrowset) main=$deb ;;
    morrowset-qt) qt=$deb ;;
  esac
done
check "both packages are given: morrowset and morrowset-qt" test -n "$main" -a -n "$qt"
[ -n "$main" ] && [ -n "$qt" ] || exit 1
for deb in "$main" "$qt"; do dpkg-deb -x "$deb" "$root"; done
bin=$root/usr/bin
export MORROWSET_DEVICE=$root/device
mkdir -m 0700 "$MORROWSET_DEVICE"
unset DISPLAY WAYLAND_DISPLAY MORROWSET_UI

# The split: a headless machine installs morrowset without Qt or X.
check "morrowset holds no Qt module" sh -c "! dpkg-deb -c '$main' | grep -q 'morrowset-ui-qt'"
check "morrowset depends on no Qt or X library" \
  sh -c "! dpkg-deb -f '$main' Depends | grep -Eiq 'qt6|libx|libgl'"
check "morrowset recommends morrowset-qt" sh -c "dpkg-deb -f '$main' Recommends | grep -qw morrowset-qt"
check "morrowset-qt holds the window's module" sh -c "dpkg-deb -c '$qt' | grep -q '/usr/lib/morrowset/morrowset-ui-qt.so$'"
check "morrowset-qt depends on this morrowset" \
  sh -c "dpkg-deb -f '$qt' Depends | grep -qF 'morrowset (= $(dpkg-deb -f "$main" Version))'"
check "morrowset-qt recommends qt6-wayland" sh -c "dpkg-deb -f '$qt' Recommends | grep -qw qt6-wayland"
check "the package's version is the program's" \
  sh -c "'$bin/morrowset' --version | grep -qx 'morrowset $(dpkg-deb -f "$main" Version)'"

# The autopkgtests, with the unpacked programs first in PATH.
for test in status scheduled-run terminal-editor schedule-text; do
  check "autopkgtest $test" env PATH="$bin:$PATH" AUTOPKGTEST_TMP="$root" "$source_dir/debian/tests/$test"
done

for page in morrowset morrowset-device; do
  check "man finds $page(1) in the package" \
    sh -c "MANPATH='$root/usr/share/man' man -w $page | grep -qF '$root/usr/share/man/man1/$page.1.gz'"
  check "$page(1) renders without a warning" \
    sh -c "test -z \"\$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l '$root/usr/share/man/man1/$page.1.gz' 2>&1 >/dev/null)\""
done

unit=$root/usr/lib/systemd/user/morrowset-device.service
check "the unit starts the installed service" grep -qx 'ExecStart=/usr/bin/morrowset-device serve' "$unit"
# The unit's own command line, with the package's root in front, starts the service.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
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
autostart=$root/etc/xdg/autostart/morrowset-device.desktop
check "the autostart entry starts the service" grep -qx 'Exec=morrowset-device start' "$autostart"
check "the autostart entry is skipped under systemd" \
  sh -c "grep -qx 'X-systemd-skip=true' '$autostart' && grep -qx 'X-GNOME-HiddenUnderSystemd=true' '$autostart'"

check "bash completes the verbs" bash -c "
  source '$root/usr/share/bash-completion/completions/morrowset-device'
  COMP_WORDS=(morrowset-device l); COMP_CWORD=1; _morrowset_device
  [ \"\${COMPREPLY[*]}\" = 'list log' ]"
check "bash completes morrowset's options" bash -c "
  source '$root/usr/share/bash-completion/completions/morrowset'
  COMP_WORDS=(morrowset --); COMP_CWORD=1; _morrowset
  [ \"\${COMPREPLY[*]}\" = '--export --import --help --version' ]"
for program in morrowset morrowset-device; do
  check "the zsh completion of $program is where zsh looks" \
    test -f "$root/usr/share/zsh/vendor-completions/_$program"
  check "the fish completion of $program is where fish looks" \
    test -f "$root/usr/share/fish/vendor_completions.d/$program.fish"
done

# The wake helper, and it alone, is given a capability: by the postinst, as dpkg runs it.
check "the wake helper is installed where the service looks" \
  test -x "$root/usr/libexec/morrowset/morrowset-wake"
dpkg-deb -e "$main" "$root/control"
check "the postinst gives the helper cap_wake_alarm" \
  grep -qx 'helper=/usr/libexec/morrowset/morrowset-wake' "$root/control/postinst"
check "the postinst gives the programs none" \
  sh -c "! grep -n 'setcap' '$root/control/postinst' | grep -q 'bin/morrowset'"
check "the postinst leaves a dpkg-statoverride alone" grep -q 'dpkg-statoverride --list' "$root/control/postinst"
check "the postinst says how to give the capability later" \
  grep -qF 'apt install libcap2-bin, then dpkg-reconfigure morrowset' "$root/control/postinst"
check "host-power is off after installation" sh -c "'$bin/morrowset-device' host-power | grep -qx off"

check "lintian reports no error or warning" sh -c "lintian --fail-on error,warning '$main' '$qt' 2>/dev/null"

if ((failures)); then
  echo "package: $failures check(s) failed" >&2
  exit 1
fi
echo "package: every check passed"
