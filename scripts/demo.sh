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
# The installer speaks the caller's language: Wine takes the system language
# from the locale the program starts in (CORVANE_WINE_LANG wins when set).
locale="${CORVANE_WINE_LANG:-${LC_ALL:-${LANG:-C.UTF-8}}}"
echo "demo: running $exe $* (locale $locale)"
set +e
CORVANE_WINE_ROOT=build/win32/wine CORVANE_WINE_LANG="$locale" "$here/wine-run.sh" "$exe" "$@"
rc=$?
set -e

# Linux sees the exit code modulo 256. The installer's codes (the README's
# table) stay distinct modulo 256, so the full code is the one of the table
# with that remainder; its meaning is the table's, up to the first ":" or "(".
code="" meaning=""
while IFS='|' read -r _ number text _; do
  number="${number// /}"
  [[ "$number" =~ ^[0-9]+$ ]] || continue
  if [ $((number % 256)) = "$rc" ]; then
    code="$number"
    meaning="$(sed -e 's/^ *//' -e 's/ *$//' -e 's/: .*//' -e 's/ (.*//' <<<"$text")"
    break
  fi
done < <(sed -n '/^| code | meaning |$/,/^$/p' README.md)
if [ -n "$code" ]; then
  echo "demo: Corvane.exe exited with code $code: $meaning"
else
  echo "demo: Corvane.exe exited with code $rc (as Linux sees it, modulo 256; not one of the installer's codes)"
fi
exit $rc
