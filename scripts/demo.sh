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
echo "demo: running $exe $*"
set +e
CORVANE_WINE_ROOT=build/win32/wine "$here/wine-run.sh" "$exe" "$@"
rc=$?
set -e
echo "demo: Corvane.exe exited with code $rc"
exit $rc
