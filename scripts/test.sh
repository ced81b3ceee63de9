#!/usr/bin/env bash
# Builds everything (installing what is missing first) and runs every test:
# native tests, Windows tests under Wine, and each fuzzer for a short while.
#   CORVANE_FUZZ_SECONDS  how long each fuzzer runs (default 30)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."

"$here/build.sh" --fuzz

# Tests that open windows need a display: use a virtual one when none is set.
if [ -z "${DISPLAY:-}" ]; then
  display=:98
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" >/dev/null 2>&1' EXIT
  export DISPLAY="$display"
fi

status=0
ctest --preset host || status=1
ctest --preset win32 || status=1
"$here/fuzz.sh" "${CORVANE_FUZZ_SECONDS:-30}" || status=1

if [ $status = 0 ]; then echo "test.sh: all tests passed"; else echo "test.sh: FAILED" >&2; fi
exit $status
