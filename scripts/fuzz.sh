#!/usr/bin/env bash
# Runs each fuzz target for a bounded time on a seed corpus of valid files.
#   scripts/fuzz.sh [SECONDS]   (default 30; the fuzzing tree must be built)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
seconds="${1:-30}"
bin=build/fuzz/bin
work=build/fuzz/corpus
rc=0
for target in container_list signed_container compat_view; do
  seeds="$work/$target-seeds"
  corpus="$work/$target"
  mkdir -p "$seeds" "$corpus"
  seeder="$bin/make_${target}_seeds"   # a target's own seed writer, else the container one
  [ -x "$seeder" ] || seeder="$bin/make_container_seeds"
  "$seeder" "$seeds"
  echo "fuzz: $target for ${seconds}s"
  if ! "$bin/${target}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
       -print_final_stats=1 "$corpus" "$seeds" > "$work/$target.log" 2>&1; then
    echo "fuzz: $target FOUND A PROBLEM (see $work/$target.log)" >&2
    tail -n 40 "$work/$target.log" >&2
    rc=1
  else
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$work/$target.log" | tail -n 2
  fi
done
exit $rc
