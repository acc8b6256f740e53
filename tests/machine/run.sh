#!/usr/bin/env bash
# The machine stage: our Debian package in a booted Debian 12 guest with systemd, logind, real
# suspend to RAM and a real RTC alarm. Builds (or finds in its cache) the guest image for the
# package's dependencies, boots it twice under QEMU with the package and the scenarios on a
# read-only disk, records the guest's SUSPEND and WAKEUP events over QMP, and prints one row per
# scenario. Fails (never skips) when anything does not work, the machine included.
#   tests/machine/run.sh DEB...        (the .deb files script/package printed)
# MORROWSET_MACHINE_CACHE overrides the cache folder; MORROWSET_MACHINE_KEEP=1 keeps the work
# folder (console, serial output, QMP log, results) and prints where it is.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
(($#)) || { echo "machine: no .deb given" >&2; exit 2; }

fail() { echo "machine: $*" >&2; exit 1; }
for tool in qemu-system-x86_64 qemu-img mmdebstrap mkfs.ext4 python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (script/bootstrap installs it)"
done
[ "$(id -u)" -eq 0 ] || fail "building the guest image needs root (mmdebstrap, mkfs.ext4 -d)"

# What the guest installs: our programs' package, not the window's.
debs=()
depends=()
for deb in "$@"; do
  [ -f "$deb" ] || fail "no such package: $deb"
  name=$(dpkg-deb -f "$deb" Package)
  case $name in *-qt) continue ;; esac
  debs+=("$(readlink -f "$deb")")
  mapfile -t -O "${#depends[@]}" depends < <(dpkg-deb -f "$deb" Depends | tr ',' '\n' |
    sed 's/|.*//; s/(.*)//; s/:any//; s/[[:space:]]//g' | grep -v '^$' | grep -v '^morrowset')
done
((${#debs[@]})) || fail "none of the packages given is one the guest needs"

cache=${MORROWSET_MACHINE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/morrowset-machine}
image=$("$here/image.sh" "$cache" "${depends[@]}") || fail "cannot build the guest image"

work=$(mktemp -d "${TMPDIR:-/tmp}/morrowset-machine.XXXXXX")
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if [ "${MORROWSET_MACHINE_KEEP:-0}" = 1 ]; then echo "machine: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT

mkdir -p "$work/job/debs"
cp "$here/guest.sh" "$here/scenarios-boot1.sh" "$here/scenarios-boot2.sh" "$here/probe" "$work/job/"
cp "${debs[@]}" "$work/job/debs/"
tar -cf "$work/job.tar" -C "$work/job" .
qemu-img create -q -f qcow2 -b "$image/root.img" -F raw "$work/root.qcow2"

# KVM only where it boots this kernel: some hosts' /dev/kvm (a nested flavour) cannot run a stock
# guest kernel and never gets past its decompressor, so a quick boot decides.
accel=tcg
if [ -w /dev/kvm ]; then
  qemu-system-x86_64 -machine pc,accel=kvm -m 512 -kernel "$image/vmlinuz" \
    -append "console=ttyS0 panic=-1" -display none -serial "file:$work/kvm-probe.txt" \
    -nic none -no-reboot >/dev/null 2>&1 &
  probe=$!
  for _ in $(seq 1 24); do
    grep -q 'Command line:' "$work/kvm-probe.txt" 2>/dev/null && { accel=kvm; break; }
    kill -0 "$probe" 2>/dev/null || break
    sleep 0.5
  done
  kill "$probe" 2>/dev/null || true
  wait "$probe" 2>/dev/null || true
fi
echo "machine: guest image $(basename "$image"), accelerator $accel"

# One boot: QEMU until the guest powers itself off, at most $2 seconds.
boot() {
  local n=$1 limit=$2
  truncate -s 0 "$work/results.img"
  truncate -s 64M "$work/results.img"
  : >"$work/job-$n.txt"
  local smp=2
  qemu-system-x86_64 -machine pc,accel="$accel" -smp "$smp" -m 1024 \
    -kernel "$image/vmlinuz" -initrd "$image/initrd.img" \
    -append "root=LABEL=mtroot rw console=ttyS0,115200 no_console_suspend" \
    -drive if=none,id=root,file="$work/root.qcow2",format=qcow2 \
    -device virtio-blk-pci,drive=root,serial=root \
    -drive if=none,id=job,file="$work/job.tar",format=raw,readonly=on \
    -device virtio-blk-pci,drive=job,serial=job \
    -drive if=none,id=results,file="$work/results.img",format=raw \
    -device virtio-blk-pci,drive=results,serial=results \
    -serial "file:$work/console-$n.txt" -serial "file:$work/job-$n.txt" \
    -qmp "unix:$work/qmp-$n.sock,server=on,wait=off" \
    -display none -vga std -nic none -no-reboot >"$work/qemu-$n.txt" 2>&1 &
  local qemu=$!
  pids+=("$qemu")
  python3 "$here/qmp.py" "$work/qmp-$n.sock" "$work/job-$n.txt" "$work/qmp-events.txt" &
  pids+=($!)
  local start=$SECONDS
  while kill -0 "$qemu" 2>/dev/null; do
    if ((SECONDS - start > limit)); then
      kill "$qemu"
      echo "machine: boot $n did not finish within $limit s; its last output:" >&2
      tail -20 "$work/job-$n.txt" >&2
      return 1
    fi
    sleep 1
  done
  wait "$qemu" || { cat "$work/qemu-$n.txt" >&2; return 1; }
  mkdir -p "$work/results-$n"
  tar -xf "$work/results.img" -C "$work/results-$n" 2>/dev/null ||
    { echo "machine: boot $n left no results" >&2; tail -20 "$work/job-$n.txt" >&2; return 1; }
}

status=0
began=$SECONDS
boot 1 720 || status=1
if ((status == 0)); then
  # Scenario 6: the guest is off across its entry's instant and booted after it.
  after=$(sed -n 's/^@host boot-after \([0-9]*\).*/\1/p' "$work/job-1.txt" | tail -1)
  if [ -n "$after" ]; then
    while (($(date +%s) < after)); do sleep 1; done
    boot 2 240 || status=1
  fi
fi
echo "machine: $((SECONDS - began)) s in the guest"
python3 "$here/report.py" "$work" || status=1
exit $status
