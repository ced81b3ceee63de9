#!/usr/bin/env bash
# Runs each fuzz target for a bounded time on a seed corpus of valid files.
#   scripts/fuzz.sh [SECONDS]   (default 30; the fuzzing tree must be built)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."
seconds="${1:-30}"
bin=build/fuzz/bin
work=build/fuzz/corpus
# The fuzzers run side by side (each is one thread), each for its time.
run_one() {
  local target="$1"
  local seeds="$work/$target-seeds" corpus="$work/$target"
  mkdir -p "$seeds" "$corpus"
  local seeder="$bin/make_${target}_seeds"   # a target's own seed writer, else the container one
  [ -x "$seeder" ] || seeder="$bin/make_container_seeds"
  "$seeder" "$seeds"
  "$bin/${target}_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 "$corpus" "$seeds" > "$work/$target.log" 2>&1
}
targets=(container_list signed_container compat_view)
pids=()
for target in "${targets[@]}"; do
  echo "fuzz: $target for ${seconds}s"
  run_one "$target" &
  pids+=($!)
done
rc=0
for i in "${!targets[@]}"; do
  target="${targets[$i]}"
  if ! wait "${pids[$i]}"; then
    echo "fuzz: $target FOUND A PROBLEM (see $work/$target.log)" >&2
    tail -n 40 "$work/$target.log" >&2
    rc=1
  else
    echo "fuzz: $target:"
    grep -E 'stat::number_of_executed_units|Done [0-9]+ runs' "$work/$target.log" | tail -n 2
  fi
done
exit $rc
