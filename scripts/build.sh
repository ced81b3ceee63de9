#!/usr/bin/env bash
# Installs what the build needs (once), then builds the host tree (tools and
# native tests) and the Windows tree (installer and Windows tests), in order.
#   scripts/build.sh [--fuzz]   also builds the fuzzing tree (clang, sanitizers)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
# Cross-built libraries live outside the checkout (kept between clones).
export CORVANE_CACHE="${CORVANE_CACHE:-${HOME:-/root}/.cache/corvane}"

"$here/bootstrap-system.sh"
"$here/bootstrap-deps.sh" i686-w64-mingw32

jobs="${CORVANE_JOBS:-2}"
[ -f build/host/CMakeCache.txt ] || cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
# The demo product's 64-bit programs (x86_64, no third-party libraries), which
# the Windows tree packs into the demo installer.
[ -f build/win64/CMakeCache.txt ] || cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$jobs"
win64_bin="$PWD/build/win64/bin"
if ! grep -qx "CORVANE_WIN64_BIN_DIR:PATH=$win64_bin" build/win32/CMakeCache.txt 2>/dev/null; then
  cmake --preset win32 -DCORVANE_WIN64_BIN_DIR="$win64_bin" >/dev/null
fi
cmake --build --preset win32 -j "$jobs"
if [ "${1:-}" = "--fuzz" ]; then
  [ -f build/fuzz/CMakeCache.txt ] || cmake --preset fuzz >/dev/null
  cmake --build --preset fuzz -j "$jobs" --target fuzzers
fi
