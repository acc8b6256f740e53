#!/usr/bin/env bash
# The guest's own settings, run by mmdebstrap on the finished tree ($1): a fixed machine id, a
# small initrd that finds the root on virtio, an ordinary user logged in on tty1 and lingering,
# no timers that would run during the tests, and the job unit that runs what the job disk holds.
set -euo pipefail
root=$1
inroot() { chroot "$root" "$@"; }

echo 5a1d0c0ffee0415ab2c3d4e5f6a7b8c9 >"$root/etc/machine-id"
echo guest >"$root/etc/hostname"
echo 'LABEL=mtroot / ext4 rw 0 1' >"$root/etc/fstab"

printf '%s\n' virtio_pci virtio_blk ext4 >"$root/etc/initramfs-tools/modules"
sed -i 's/^MODULES=.*/MODULES=list/' "$root/etc/initramfs-tools/initramfs.conf"
inroot update-initramfs -u -k all >/dev/null

inroot useradd -m -u 1000 -s /bin/bash tester
mkdir -p "$root/var/lib/systemd/linger"
touch "$root/var/lib/systemd/linger/tester"
mkdir -p "$root/etc/systemd/system/getty@tty1.service.d"
cat >"$root/etc/systemd/system/getty@tty1.service.d/autologin.conf" <<'UNIT'
[Service]
ExecStart=
ExecStart=-/sbin/agetty --autologin tester --noclear %I $TERM
UNIT
# A tty session is idle once its terminal has not been read for this long (logind takes the
# terminal's access time as the session's last input); the default is half an hour.
mkdir -p "$root/etc/systemd/logind.conf.d"
printf '[Login]\nIdleAction=ignore\nIdleActionSec=20s\n' >"$root/etc/systemd/logind.conf.d/idle.conf"

for t in apt-daily apt-daily-upgrade e2scrub_all fstrim man-db dpkg-db-backup; do
  ln -sf /dev/null "$root/etc/systemd/system/$t.timer"
done
ln -sf /dev/null "$root/etc/systemd/system/e2scrub_reap.service"

cat >"$root/usr/local/sbin/machine-job" <<'JOB'
#!/bin/sh
# Unpacks the job disk and runs its guest script, which writes the results disk; then off.
mkdir -p /run/job
if tar -xf /dev/disk/by-id/virtio-job -C /run/job; then
  bash /run/job/guest.sh >/dev/ttyS1 2>&1
else
  echo "machine-job: cannot read the job disk" >/dev/ttyS1
fi
systemctl poweroff
JOB
chmod 755 "$root/usr/local/sbin/machine-job"
cat >"$root/etc/systemd/system/machine-job.service" <<'UNIT'
[Unit]
Description=The machine test's job
After=multi-user.target user@1000.service getty@tty1.service

[Service]
Type=oneshot
ExecStart=/usr/local/sbin/machine-job
StandardOutput=journal+console

[Install]
WantedBy=multi-user.target
UNIT
inroot systemctl enable machine-job.service >/dev/null 2>&1
inroot apt-get clean
