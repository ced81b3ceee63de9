#!/usr/bin/env bash
# The Wine runner's deadlines: a program that does not end is ended at the
# runner's own time limit with everything it started (exit 124, a report of
# what still ran and where), and a prefix whose session does not boot in
# time is given up after three tries (exit 125). Nothing of the prefix is
# left running either way.
#   runner_deadline_check.sh RUNNER HANG_PROGRAM
set -u
runner="$1"
program="$2"
out="$(mktemp)"
prefix=""
fail() {
  echo "FAIL: $*"
  sed 's/^/  | /' "$out"
  [ -n "$prefix" ] && rm -rf "$prefix"
  rm -f "$out"
  exit 1
}
# The processes whose environment names the prefix.
left_running() {
  local p
  for p in /proc/[0-9]*; do
    grep -qsaxzF "WINEPREFIX=$prefix" "$p/environ" 2>/dev/null && echo "${p#/proc/}"
  done
}
run_case() {
  : >"$out"
  env "$@" CORVANE_WINE_KEEP=1 "$runner" "$program" >>"$out" 2>&1
  rc=$?
  prefix="$(sed -n 's/^wine-run: prefix kept at //p' "$out")"
  [ -n "$prefix" ] || fail "the runner did not name its prefix"
}

# 1. A program that hangs, with a child that hangs.
started=$(date +%s)
run_case CORVANE_WINE_TIMEOUT=20
took=$(( $(date +%s) - started ))
[ "$rc" = 124 ] || fail "a hung program: exit code $rc, expected 124"
grep -q "did not finish within 20 s; still running in its prefix:" "$out" || fail "no report of the time limit"
grep -q "hang: parent waits for ever" "$out" || fail "the program's own output is missing"
[ "$(grep -c "^wine-run: .*runner_hang" "$out")" -ge 2 ] || fail "the report does not list the program and its child"
[ -z "$(left_running)" ] || fail "still running after the runner ended: $(left_running | tr '\n' ' ')"
# Ended at its own deadline, not much later (the caller's time limit is
# far away).
[ "$took" -lt 120 ] || fail "the runner took $took s to end a program with a 20 s limit"
rm -rf "$prefix"
echo "a hung program: ended at 20 s (the run took $took s), exit 124, its processes listed and gone"

# 2. A session that does not boot within its deadline (0.2 s is less than
# any boot takes).
run_case CORVANE_WINE_BOOT_TIMEOUT=0.2
[ "$rc" = 125 ] || fail "a session that does not boot: exit code $rc, expected 125"
[ "$(grep -c "did not boot within 0.2 s (attempt [123] of 3)" "$out")" = 3 ] || fail "not three boot attempts reported"
grep -q "giving up: the prefix does not boot" "$out" || fail "no final word"
grep -q "hang: parent" "$out" && fail "the program ran without a booted session"
[ -z "$(left_running)" ] || fail "still running after the runner ended: $(left_running | tr '\n' ' ')"
rm -rf "$prefix"
echo "a session that does not boot: three attempts reported, exit 125, nothing left running"
rm -f "$out"
