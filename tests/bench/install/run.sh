#!/usr/bin/env bash
# The install benchmark: installers side by side under Wine.
#   tests/bench/install/run.sh WIN32_BUILD_DIR [RUNS]      (RUNS: default 5)
# Needs the targets of corvane_install_bench built (scripts/bench.sh does it).
#
# Every run of every case gets a fresh copy of one booted prefix (the build
# tree's WoW64 template with the Windows XP registry laid over it, the only
# setting under which Wine carries the installer's log channel), its own
# wineserver and a private virtual display. The cases take turns, round after
# round, each round starting one case later, so that every case meets the
# same load. In every copy the task scheduler service is started before the
# clock runs (on Windows it always runs). An empty program is timed as well:
# the floor of any start in that prefix. corvane_bench_runner times each program inside the prefix, from
# its start to its end. The figures (medians, ratios, the demo's per-step
# profile) come from report.py. Nothing here fails on time.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../../.." && pwd)"
[ $# -ge 1 ] || { echo "usage: run.sh WIN32_BUILD_DIR [RUNS]" >&2; exit 2; }
build="$(cd "$1" && pwd)"
runs="${2:-5}"
bin="$build/bin"
bench="$build/tests/bench/install"
for f in "$bin/Corvane.exe" "$bin/CorvaneBenchPayload.exe" "$bin/corvane_bench_runner.exe" \
         "$bin/CorvaneLogCollector.exe" "$bin/EmptyProgram.exe" "$bench/NsisBench.exe"; do
  [ -f "$f" ] || { echo "install bench: $f is missing (build the target corvane_install_bench)" >&2; exit 1; }
done

root="$build/wine"
"$repo/scripts/wine-prefix.sh" "$root/template-win64" win64 || exit 1
"$repo/scripts/wine-prefix.sh" "$root/template-win64-winxp64" win64 winxp64 "$root/template-win64" || exit 1

results="$bench/results"
rm -rf "$results"
mkdir -p "$results"

# A virtual display of our own: the installers' windows (hidden or not) need
# one, and nothing else may draw on it.
fifo="$(mktemp -u)"
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
xvfb=$!
if ! read -r -t 20 number <"$fifo"; then
  echo "install bench: Xvfb did not start" >&2
  kill "$xvfb" 2>/dev/null
  rm -f "$fifo"
  exit 1
fi
rm -f "$fifo"
display=":$number"
prefix=""
cleanup() {
  if [ -n "$prefix" ] && [ -d "$prefix" ]; then
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1
    rm -rf "$prefix"
  fi
  kill "$xvfb" 2>/dev/null
}
trap cleanup EXIT

win() { local p="${1//\//\\}"; echo "Z:$p"; }

# name|arguments for corvane_bench_runner after "time RESULT"
cases=(
  "empty|$(win "$bin/EmptyProgram.exe")"
  "nsis|$(win "$bench/NsisBench.exe") /S"
  "payload|$(win "$bin/CorvaneBenchPayload.exe") /QUIET"
  "copy|$(win "$bin/corvane_bench_runner.exe") copy $(win "$bench/PackageFiles/Payload") C:\\CopyBench"
  "demo-quiet|$(win "$bin/Corvane.exe") /QUIET"
  "demo-silent|$(win "$bin/Corvane.exe") /SILENT"
  "demo-logged|--collector=$(win "$bin/CorvaneLogCollector.exe") --log=C:\\bench.log $(win "$bin/Corvane.exe") /QUIET"
  "payload-logged|--collector=$(win "$bin/CorvaneLogCollector.exe") --log=C:\\bench.log $(win "$bin/CorvaneBenchPayload.exe") /QUIET"
)

run_case() {
  local name="$1" round="$2" arguments="$3"
  prefix="$(mktemp -d "$root/run-XXXXXX")"
  cp -a "$root/template-win64/." "$prefix/"
  cp -a "$root/template-win64-winxp64/"*.reg "$prefix/"
  (
    # No winemenubuilder: Wine's Linux desktop integration would start a
    # process for every shortcut saved and write menu entries into this
    # machine's home; a Windows installation has no such step.
    export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    export LANG=C.UTF-8 LC_ALL=C.UTF-8 DISPLAY="$display"
    wineserver -p >/dev/null 2>&1
    # The task scheduler service runs on Windows from its start; Wine starts
    # it on the first call into the scheduler (about 1.2 s under qemu), which
    # would be counted to whichever installer calls first. Started here, for
    # every case alike, before the clock runs.
    wine net start schedule >/dev/null 2>&1
    # Output to a file: programs the installers leave running inherit it.
    # shellcheck disable=SC2086
    timeout --kill-after=10 900 wine "$bin/corvane_bench_runner.exe" time 'C:\bench-result.txt' $arguments \
      >"$results/$name.$round.out" 2>&1
    wineserver -k >/dev/null 2>&1
    wineserver -w >/dev/null 2>&1
  )
  if [ -f "$prefix/drive_c/bench-result.txt" ]; then
    cp "$prefix/drive_c/bench-result.txt" "$results/$name.$round.result"
  fi
  [ -f "$prefix/drive_c/bench.log" ] && cp "$prefix/drive_c/bench.log" "$results/$name.$round.log"
  rm -rf "$prefix"
  prefix=""
}

uptime >"$results/load-start.txt"
started=$SECONDS
n=${#cases[@]}
for ((round = 1; round <= runs; ++round)); do
  for ((k = 0; k < n; ++k)); do
    entry="${cases[$(((k + round - 1) % n))]}"
    name="${entry%%|*}"
    run_case "$name" "$round" "${entry#*|}"
    echo "install bench: round $round/$runs: $name $(sed -n 's/^wall_ms=\([0-9.]*\).*/\1 ms/p' \
      "$results/$name.$round.result" 2>/dev/null || echo '(no result)')" >&2
  done
done
uptime >"$results/load-end.txt"
echo "$((SECONDS - started))" >"$results/seconds.txt"

python3 "$here/report.py" "$results" --payload "$bench/payload.txt" \
  --logdecode "$(dirname "$build")/host/bin/corvane-logdecode"
