#!/usr/bin/env bash
# Runs the benchmarks and prints their figures (they never fail on time).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
"$here/build.sh"
echo "machine: $(nproc) cores, $(uname -r), $(wine --version 2>/dev/null)"
build/host/bin/corvane_list_bench
build/host/bin/corvane_verify_bench
CORVANE_WINE_ROOT=build/win32/wine "$here/wine-run.sh" build/win32/bin/corvane_extract_bench.exe
CORVANE_WINE_ROOT=build/win32/wine "$here/wine-run.sh" build/win32/bin/corvane_extract_files_bench.exe
# The log channel works under Wine only with Windows XP's naming.
CORVANE_WINE_ROOT=build/win32/wine CORVANE_WINE_VERSION=winxp64 "$here/wine-run.sh" \
  build/win32/bin/corvane_logger_bench.exe "--collector=Z:$PWD/build/win32/bin/CorvaneLogCollector.exe"
CORVANE_WINE_ROOT=build/win32/wine CORVANE_WINE_VERSION=winxp64 "$here/wine-run.sh" \
  build/win32/bin/corvane_startup_bench.exe "--installer=Z:$PWD/build/win32/bin/Corvane.exe" \
  "--collector=Z:$PWD/build/win32/bin/CorvaneLogCollector.exe" \
  "--container=Z:$PWD/build/win32/demo/Corvane.installer/package.combine"
