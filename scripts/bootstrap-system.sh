#!/usr/bin/env bash
# Installs the system packages the build and the tests need (Debian 12).
# Idempotent: a second run finds everything in place and changes nothing.
set -euo pipefail

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"

need_packages=(
  build-essential cmake ninja-build pkg-config dpkg-dev fakeroot
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64 mingw-w64-tools
  wine wine64 wine32:i386 xvfb xauth x11-apps imagemagick
  libtinyxml-dev libjsoncpp-dev libssl-dev libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  locales fonts-wqy-microhei fonts-freefont-ttf
  python3 strace openssl nsis
)
# From bookworm-backports (pinned so that nothing else comes from there):
# qemu 10's user-mode emulator runs 32-bit Linux programs (Wine's 32-bit
# loader) on hosts whose kernel refuses 32-bit code. qemu 7.2 from bookworm
# mishandles MAP_FIXED_NOREPLACE and takes ~50 s to start one Wine process.
# osslsigncode 2.9 signs the installer (Authenticode) at build time; the
# backport is the version the build machines carry.
backport_packages=(qemu-user osslsigncode)

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stamp=/var/lib/corvane-bootstrap.stamp
want="$(printf '%s\n' "${need_packages[@]}" "${backport_packages[@]}" | sha256sum | cut -c1-16)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  "$here/enable-i386.sh"
  exit 0
fi

export DEBIAN_FRONTEND=noninteractive

# Source packages: the cross-built dependencies come from Debian's own sources.
if [ ! -f /etc/apt/sources.list.d/corvane-src.sources ]; then
  $SUDO tee /etc/apt/sources.list.d/corvane-src.sources >/dev/null <<'SRC'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
fi

if [ ! -f /etc/apt/sources.list.d/corvane-backports.sources ]; then
  $SUDO tee /etc/apt/sources.list.d/corvane-backports.sources >/dev/null <<'SRC'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
  $SUDO tee /etc/apt/preferences.d/corvane-backports >/dev/null <<'PIN'
Package: *
Pin: release a=bookworm-backports
Pin-Priority: 100
PIN
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi

$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${need_packages[@]}"
if dpkg -s qemu-user-static >/dev/null 2>&1; then
  $SUDO apt-get remove -y -q qemu-user-static binfmt-support || true
fi
$SUDO apt-get install -y -q --no-install-recommends -t bookworm-backports "${backport_packages[@]}"

# Locales used by the tests: Chinese (code page 936), Polish (1250), English (1252).
changed=0
for loc in "zh_CN.UTF-8 UTF-8" "pl_PL.UTF-8 UTF-8" "en_US.UTF-8 UTF-8"; do
  if ! grep -qx "$loc" /etc/locale.gen; then
    echo "$loc" | $SUDO tee -a /etc/locale.gen >/dev/null
    changed=1
  fi
done
if [ $changed = 1 ] || ! locale -a | grep -qi zh_CN.utf8; then
  $SUDO locale-gen
fi

"$here/enable-i386.sh"
echo "$want" | $SUDO tee "$stamp" >/dev/null
