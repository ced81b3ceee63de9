#!/usr/bin/env bash
# Builds the demo installer (installing what is missing first) and runs it
# under Wine in a fresh prefix. Arguments are passed to the installer.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here/.."

"$here/build.sh"
# Run a copy: started with /UNINSTALL the program deletes its own file.
mkdir -p build/win32/demo-run
cp build/win32/bin/Corvane.exe build/win32/demo-run/Corvane.exe
exe=build/win32/demo-run/Corvane.exe
# Without a display nobody can click through the wizard: install silently on
# a private virtual display instead (the installer's windows need one).
if [ -z "${DISPLAY:-}" ]; then
  display=":$((80 + RANDOM % 100))"
  Xvfb "$display" -screen 0 1024x768x24 >/dev/null 2>&1 &
  xvfb=$!
  trap 'kill $xvfb 2>/dev/null || true' EXIT
  export DISPLAY="$display"
  sleep 1
  if [ $# -eq 0 ]; then
    set -- /SILENT
    echo "demo: no display: installing silently (set DISPLAY to click through the wizard)"
  fi
fi
echo "demo: running $exe $*"
set +e
CORVANE_WINE_ROOT=build/win32/wine "$here/wine-run.sh" "$exe" "$@"
rc=$?
set -e
echo "demo: Corvane.exe exited with code $rc"
exit $rc
