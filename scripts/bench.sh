#!/usr/bin/env bash
# Runs the benchmarks and prints their figures (they never fail on time).
#   scripts/bench.sh [RUNS]     RUNS: runs of each install case (default 5)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
runs="${1:-5}"
export CORVANE_CACHE="${CORVANE_CACHE:-${HOME:-/root}/.cache/corvane}"
"$here/build.sh"
# The x86-64 libraries of the start-up build below (the first time: about
# fifteen minutes, OpenSSL most of it).
"$here/bootstrap-deps.sh" x86_64-w64-mingw32 | { grep -v 'already cached' || true; }
# The install benchmark's payload and installers (built on request only).
cmake --build build/win32 --target corvane_install_bench >/dev/null

i386="32-bit code runs natively"
for entry in /proc/sys/fs/binfmt_misc/*; do
  case "$(basename "$entry")" in register|status) continue ;; esac
  if grep -qs '^enabled' "$entry" && grep -qs '^interpreter .*qemu-i386' "$entry"; then
    i386="32-bit code runs under $(qemu-i386 --version 2>/dev/null | head -n 1) (binfmt_misc $(basename "$entry"))"
  fi
done
echo "machine: $(nproc) cores, kernel $(uname -r), $(wine --version 2>/dev/null); $i386"
echo "load at the start:$(uptime | sed 's/.*load average:/ load average/')"
bench_started=$SECONDS

# The installer's own size: the signed executable minus the container it
# carries as a resource (the debug information lies beside it, in
# Corvane.exe.debug).
exe=build/win32/bin/Corvane.exe
container=build/win32/demo/Corvane.installer/package.combine
exe_bytes=$(stat -c %s "$exe")
container_bytes=$(stat -c %s "$container")
own_bytes=$((exe_bytes - container_bytes))
if [ "$own_bytes" -le 3000000 ]; then verdict="within"; else verdict="above"; fi
echo "installer size: $exe_bytes bytes, of which the container $container_bytes: the installer's own $own_bytes bytes ($verdict the target of 3 MB)"

build/host/bin/corvane_list_bench
build/host/bin/corvane_verify_bench
CORVANE_WINE_ROOT=build/win32/wine "$here/wine-run.sh" build/win32/bin/corvane_extract_bench.exe
CORVANE_WINE_ROOT=build/win32/wine "$here/wine-run.sh" build/win32/bin/corvane_extract_files_bench.exe
# The log channel works under Wine only with Windows XP's naming.
CORVANE_WINE_ROOT=build/win32/wine CORVANE_WINE_VERSION=winxp64 "$here/wine-run.sh" \
  build/win32/bin/corvane_logger_bench.exe "--collector=Z:$PWD/build/win32/bin/CorvaneLogCollector.exe"
startup() {
  CORVANE_WINE_ROOT=build/win32/wine CORVANE_WINE_VERSION=winxp64 "$here/wine-run.sh" \
    build/win32/bin/corvane_startup_bench.exe "--installer=Z:$PWD/$1" \
    "--collector=Z:$PWD/build/win32/bin/CorvaneLogCollector.exe" \
    "--container=Z:$PWD/build/win32/demo/Corvane.installer/package.combine"
}
echo "startup of the 32-bit installer:"
startup build/win32/bin/Corvane.exe
# The same start-up code and package built for x86-64: on machines whose
# kernel refuses 32-bit code, every 32-bit process runs under qemu's binary
# translation, and this figure shows the start-up without that cost.
# The installer's public key is the win32 tree's, so that the tables of its
# container verify.
key="$(sed -n 's/^CORVANE_SIGNING_PUBLIC_KEY:FILEPATH=//p' build/win32/CMakeCache.txt)"
[ -n "$key" ] || key="$PWD/build/win32/signing/dev-public.pem"
cmake --preset win64 -B build/native64 -DCORVANE_WIN64_DEMO_ONLY=OFF -DCORVANE_BUILD_TESTS=OFF \
  "-DCORVANE_HOST_TOOLS_DIR=$PWD/build/host/bin" \
  "-DCORVANE_PREBUILT_CONTAINER=$PWD/build/win32/demo/Corvane.installer/package.combine" \
  "-DCORVANE_SIGNING_PUBLIC_KEY=$key" >/dev/null
cmake --build build/native64 --target Corvane -j "${CORVANE_JOBS:-2}" >/dev/null
echo "startup of the same code built for x86-64 (runs natively):"
startup build/native64/bin/Corvane.exe

# Whole installations side by side: NSIS, Corvane with only the payload,
# CopyFileW, the demo installer; then the demo's per-step profile.
tests/bench/install/run.sh build/win32 "$runs"
echo "load at the end:$(uptime | sed 's/.*load average:/ load average/'); the benchmarks took $(((SECONDS - bench_started) / 60)) min"
