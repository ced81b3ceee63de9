#!/usr/bin/env bash
# Runs a scenario that drives windows under Wine, inside a display, and
# checks the PNG screenshots it saved.
#   gui_driver_test.sh WINE_ROOT PROBE SCENARIO ARTIFACTS [--check-png NAME]... [--set NAME=PATH]...
# ARTIFACTS: the folder the scenario's GUI scripts save screenshots in
# (%CORVANE_GUI_ARTIFACTS%), emptied first; the scenario's output is kept
# there as scenario.log. --check-png NAME checks ARTIFACTS/NAME against the
# window size the script printed after "size of the screenshot:".
# Without DISPLAY, a virtual display of its own is started and stopped.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -ge 4 ] || { echo "usage: gui_driver_test.sh WINE_ROOT PROBE SCENARIO ARTIFACTS [--check-png NAME]... [--set NAME=PATH]..." >&2; exit 2; }
wine_root="$1" probe="$2" scenario="$3" artifacts="$4"
shift 4
pngs=()
while [ $# -ge 2 ] && [ "$1" = --check-png ]; do pngs+=("$2"); shift 2; done

xvfb_pid=""
finish() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" >/dev/null 2>&1; }
trap finish EXIT
if [ -z "${DISPLAY:-}" ]; then
  # Xvfb picks a free display number and writes it to the file.
  number_file="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$number_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$number_file" ] && break; sleep 0.1; done
  [ -s "$number_file" ] || { echo "gui_driver_test: Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$(head -n1 "$number_file")"
  rm -f "$number_file"
fi

rm -rf "$artifacts"
mkdir -p "$artifacts"
export CORVANE_GUI_ARTIFACTS="Z:$artifacts"
log="$artifacts/scenario.log"
CORVANE_WINE_ROOT="$wine_root" CORVANE_WINE_PRIVATE_DISPLAY=1 "$here/../../scripts/wine-run.sh" "$probe" run "Z:$scenario" "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}
[ "$rc" = 0 ] || exit "$rc"
for png in "${pngs[@]}"; do
  python3 "$here/check_png.py" "$log" "$artifacts/$png" || exit 1
done
exit 0
