#!/usr/bin/env bash
# Builds the demo installer twice from these sources, in two different
# folders, with the same keys, and compares the SHA-256 of the results: the
# stripped installer before signing, the signed installer and its debug file.
#
#   scripts/check-reproducible.sh [FOLDER]     (default: build/reproducible)
#
# Each build makes its own host tools, 64-bit demo programs and installer,
# without a compiler cache (a cache would hand the second build the first
# one's objects). The keys are made once, in FOLDER/keys, and given to both:
# the string tables' signing pair, the demo's certificates and the test
# code-signing certificate. SOURCE_DATE_EPOCH (default: the time of the last
# commit) is the signature's signing time. Takes a while: two full builds of
# the installer. Exit code 0 when every pair is identical, 1 otherwise.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
export CORVANE_CACHE="${CORVANE_CACHE:-${HOME:-/root}/.cache/corvane}"
jobs="${CORVANE_JOBS:-2}"

# The two builds must be the same because the build is, not because a
# compiler cache returns the same objects.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
export CCACHE_DISABLE=1
export SOURCE_DATE_EPOCH="${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || echo 1700000000)}"

"$here/bootstrap-system.sh"
"$here/bootstrap-deps.sh" i686-w64-mingw32

work="${1:-$PWD/build/reproducible}"
rm -rf "$work"
mkdir -p "$work/keys"
work="$(cd "$work" && pwd)"

# The string tables' signing pair (1024-bit RSA, e = 65537).
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$work/keys/tables-private.pem" 2>/dev/null
openssl pkey -in "$work/keys/tables-private.pem" -pubout -out "$work/keys/tables-public.pem"
# The demo's certificates and the code-signing certificate: the first build
# makes them in keys/demo, the second finds and keeps them.

build() {
  local dir="$1"
  echo "check-reproducible: building in $dir"
  cmake -S . -B "$dir/host" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir/host" -j "$jobs" --target corvane-pack corvane-sign >/dev/null
  cmake -S . -B "$dir/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-x86_64-w64-mingw32.cmake" \
    -DCORVANE_WIN64_DEMO_ONLY=ON -DCORVANE_BUILD_TESTS=OFF >/dev/null
  cmake --build "$dir/win64" -j "$jobs" >/dev/null
  cmake -S . -B "$dir/win32" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i686-w64-mingw32.cmake" \
    -DCORVANE_HOST_TOOLS_DIR="$dir/host/bin" -DCORVANE_WIN64_BIN_DIR="$dir/win64/bin" \
    -DCORVANE_BUILD_TESTS=OFF \
    -DCORVANE_SIGNING_PUBLIC_KEY="$work/keys/tables-public.pem" \
    -DCORVANE_SIGNING_PRIVATE_KEY="$work/keys/tables-private.pem" \
    -DCORVANE_DEMO_KEY_DIR="$work/keys/demo" >/dev/null
  cmake --build "$dir/win32" -j "$jobs" --target Corvane >/dev/null
}

# Folders of different names and lengths: no path may leave a trace.
first="$work/first"
second="$work/the-second-build"
build "$first"
build "$second"

status=0
compare() {
  local what="$1" relative="$2" a b
  a="$(sha256sum "$first/$relative" | cut -d' ' -f1)"
  b="$(sha256sum "$second/$relative" | cut -d' ' -f1)"
  if [ "$a" = "$b" ]; then
    printf '%-28s identical  %s  %s\n' "$what" "$a" "$relative"
  else
    printf '%-28s DIFFERENT  %s / %s  %s\n' "$what" "$a" "$b" "$relative"
    status=1
  fi
}
compare "container" win32/demo/Corvane.installer/package.combine
compare "installer before signing" win32/demo/Corvane.installer/Corvane.unsigned.exe
compare "signed installer" win32/bin/Corvane.exe
compare "debug information" win32/bin/Corvane.exe.debug
if [ "$status" -ne 0 ]; then
  echo "check-reproducible: the builds differ (compare with: cmp -l, or objdump -x on both)" >&2
fi
exit "$status"
