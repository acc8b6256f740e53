#!/usr/bin/env bash
# Makes the guest's root filesystem, kernel and initrd from Debian 12 packages, once per package
# list: prints the cache folder that holds them (root.img, vmlinuz, initrd.img). The key is the
# list (the base set and the packages given as arguments, sorted) and this recipe, so a new
# dependency of ours or a change here builds a new image and anything else finds it warm.
#   image.sh CACHE_DIR PACKAGE...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
shift

# What the guest needs beside our package's own dependencies: systemd as PID 1 with logind,
# polkit and the user manager; setcap for our postinst; tmux to drive the terminal editor.
base=(linux-image-amd64 initramfs-tools systemd-sysv udev dbus dbus-user-session libpam-systemd
  polkitd libcap2-bin tmux procps)
mapfile -t packages < <(printf '%s\n' "${base[@]}" "$@" | sort -u)
key=$( (printf '%s\n' "${packages[@]}"; cat "$here/image.sh" "$here/image-customize.sh") | sha256sum | cut -c1-16)
dir=$cache/image-$key
if [ -f "$dir/done" ]; then
  touch "$dir/done"  # last used: what the pruning below goes by
  echo "$dir"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
include=$(IFS=,; echo "${packages[*]}")
echo "machine: building the guest image ($key: ${#packages[@]} packages)" >&2
mmdebstrap --quiet --variant=minbase --include="$include" \
  --customize-hook="$here/image-customize.sh \"\$1\"" \
  bookworm "$root" >&2
cp "$root"/boot/vmlinuz-* "$work/vmlinuz"
cp "$root"/boot/initrd.img-* "$work/initrd.img"
mkfs.ext4 -q -L mtroot -d "$root" "$work/root.img" 3G >&2
rm -rf "$root"
touch "$work/done"
# Another run may have made it meanwhile: theirs stays, ours goes.
if mv -T "$work" "$dir" 2>/dev/null; then trap - EXIT; fi
# The two images used last stay (a branch with other dependencies alternates with this one).
ls -dt "$cache"/image-*/done 2>/dev/null | tail -n +3 | while read -r old; do
  rm -rf "$(dirname "$old")"
done
echo "$dir"
