#!/usr/bin/env bash
# Makes 32-bit Linux programs runnable. Wine runs a 32-bit Windows program
# through its 32-bit loader, an i386 Linux program. Some kernels (among them
# the virtual machines we build on) refuse i386 code outright; there the
# loader is handed to qemu's user-mode emulator through binfmt_misc.
# The registration does not survive a reboot, so this runs on every bootstrap.
set -euo pipefail
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

probe=/lib/ld-linux.so.2
[ -e "$probe" ] || { echo "enable-i386: $probe missing (libc6:i386 not installed)" >&2; exit 1; }
if "$probe" --version >/dev/null 2>&1; then
  exit 0  # the kernel runs i386 code (natively or through an existing handler)
fi

qemu=/usr/bin/qemu-i386
[ -x "$qemu" ] || { echo "enable-i386: $qemu missing (install qemu-user from bookworm-backports)" >&2; exit 1; }

misc=/proc/sys/fs/binfmt_misc
if [ ! -e "$misc/register" ]; then
  $SUDO mount -t binfmt_misc binfmt_misc "$misc"
fi
if [ -e "$misc/corvane-i386" ]; then
  echo -1 | $SUDO tee "$misc/corvane-i386" >/dev/null
fi
# ELF, 32-bit, little-endian, executable or shared object, machine 3 (i386).
# F: the kernel opens the emulator now, so it also works inside chroots.
printf '%s' ':corvane-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
  | $SUDO tee "$misc/register" >/dev/null

if ! "$probe" --version >/dev/null 2>&1; then
  echo "enable-i386: i386 programs still do not run after registering $qemu" >&2
  exit 1
fi
echo "enable-i386: i386 programs run through $qemu"
