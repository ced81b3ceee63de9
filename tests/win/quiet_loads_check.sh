#!/usr/bin/env bash
# Which DLLs the installer's own process loads in one run, from Wine's load
# trace (WINEDEBUG=+pid,+loaddll):
#   quiet_loads_check.sh forbid|expect WINE_RUN INSTALLER [ARGUMENTS...]
# forbid: the run ends with 0 and loads none of the window libraries an
# unattended run has no use for (the common controls, GDI+, window
# composition, image codecs, accessibility); expect: it loads them (the check
# sees them: a run that shows windows does). Theming is loaded by user32 for
# any window, a COM apartment's message window too: it is not among them.
set -uo pipefail
mode="$1" runner="$2"
shift 2
unwanted='comctl32\.dll|gdiplus\.dll|dwmapi\.dll|windowscodecs\.dll|oleacc\.dll'
trace="$(mktemp)"
trap 'rm -f "$trace"' EXIT
WINEDEBUG=+pid,+loaddll bash "$runner" "$@" >/dev/null 2>"$trace"
rc=$?
# The installer's process: the one that loaded the installer's file.
name="$(basename "$1")"
pid="$(grep -m1 "Loaded L\"[^\"]*\\\\$name\"" "$trace" | cut -d: -f1)"
[ -n "$pid" ] || { echo "quiet_loads_check: no load of $name in the trace (exit code $rc)"; exit 1; }
loaded="$(grep "^$pid:" "$trace" | grep -o 'Loaded L"[^"]*"' | sed 's/.*\\\\//; s/"$//' | sort -u | tr '\n' ' ')"
echo "quiet_loads_check: $name $* loaded: $loaded"
found="$(echo "$loaded" | tr ' ' '\n' | grep -i -E "^($unwanted)$" | tr '\n' ' ')"
case "$mode" in
  forbid)
    [ "$rc" = 0 ] || { echo "quiet_loads_check: the run ended with $rc"; exit 1; }
    [ -z "$found" ] || { echo "quiet_loads_check: loaded what it has no use for: $found"; exit 1; } ;;
  expect)
    [ -n "$found" ] || { echo "quiet_loads_check: none of $unwanted was seen loaded"; exit 1; } ;;
  *) echo "usage: quiet_loads_check.sh forbid|expect WINE_RUN INSTALLER [ARGUMENTS...]"; exit 2 ;;
esac
echo "quiet_loads_check: as expected ($mode)"
