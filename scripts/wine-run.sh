#!/usr/bin/env bash
# Runs one Windows program under Wine in a throwaway prefix, then removes it.
#   scripts/wine-run.sh PROGRAM.exe [ARGS...]
# CTest uses this as the cross-compiling emulator. Settings (environment):
#   CORVANE_WINE_ROOT     where prefixes live (default: ./wine-prefixes)
#   CORVANE_WINE_ARCH     win64 (default, WoW64) or win32
#   CORVANE_WINE_TIMEOUT  seconds before the program is killed (default 300)
#   CORVANE_WINE_LANG     locale for the program, e.g. zh_CN.UTF-8 (default C.UTF-8)
#   CORVANE_WINE_VERSION  Windows version the prefix reports, as winecfg names it
#                         (e.g. winxp64 in a win64 prefix, winxp in a win32 one,
#                         win7, win10); default: the template's, which is Wine's
#                         default. The registry of each version is made once.
#   CORVANE_WINE_BOOT_TIMEOUT  seconds the prefix's session may take to boot
#                         before it is booted again (default 90)
#   CORVANE_WINE_KEEP=1   keep the prefix afterwards (its path is printed)
#   CORVANE_WINE_PRIVATE_DISPLAY=1   run on a virtual display (Xvfb) of its own
#                         instead of $DISPLAY (when one is set): tests that run
#                         side by side then never cover each other's windows
#   CORVANE_WINE_SCREEN   the private display's size (default 1024x768)
#   CORVANE_WINE_DPI      the display scale the prefix reports, in DPI (the
#                         LogPixels settings; 96 is 100 %, 144 is 150 %)
# The program's exit code is passed on (as Linux sees it: modulo 256). A
# program that does not end within the time limit is ended with everything
# it started, the processes still alive in its prefix are listed, and the
# exit code is 124; a prefix whose session does not boot gives 125, a test
# that wrote a file of Wine's own folders in place (shared with the
# template) 126.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
[ $# -ge 1 ] || { echo "usage: wine-run.sh PROGRAM.exe [ARGS...]" >&2; exit 2; }

root="${CORVANE_WINE_ROOT:-$PWD/wine-prefixes}"
arch="${CORVANE_WINE_ARCH:-win64}"
limit="${CORVANE_WINE_TIMEOUT:-300}"
mkdir -p "$root"
root="$(cd "$root" && pwd)"

template="$root/template-$arch"
"$here/wine-prefix.sh" "$template" "$arch" || { echo "wine-run: cannot boot a $arch prefix" >&2; exit 125; }
version=""
if [ -n "${CORVANE_WINE_VERSION:-}" ]; then
  # The registry of each Windows version is made once, then laid over the copy.
  version="$root/template-$arch-$CORVANE_WINE_VERSION"
  "$here/wine-prefix.sh" "$version" "$arch" "$CORVANE_WINE_VERSION" "$template" ||
    { echo "wine-run: cannot set the Windows version $CORVANE_WINE_VERSION" >&2; exit 125; }
fi

# The copy of the template: two thirds of a prefix's bytes are Wine's own
# programs and libraries (system32, syswow64, winsxs: about 1.2 GB of a
# 64-bit prefix), which nothing writes while a test runs (programs put new
# files there, or rename and delete, which leaves the template's file as it
# is): they are hard links to the template's files. Everything else is
# copied. A linked file written in place would change the template: the
# run then fails and names it (linked_written below).
linked_dirs=(drive_c/windows/system32 drive_c/windows/syswow64 drive_c/windows/winsxs)
prefix="$(mktemp -d "$root/run-XXXXXX")"
tar -C "$template" "${linked_dirs[@]/#/--exclude=./}" -cf - . | tar -C "$prefix" -xpf - ||
  { echo "wine-run: cannot copy the template" >&2; rm -rf "$prefix"; exit 125; }
for dir in "${linked_dirs[@]}"; do
  [ -d "$template/$dir" ] && cp -al "$template/$dir" "$prefix/${dir%/*}/"
done
[ -n "$version" ] && cp -a "$version"/*.reg "$prefix/"
if [ -n "${CORVANE_WINE_DPI:-}" ]; then
  # Wine reads the scale when its server starts: written into the copy's
  # registry files before anything runs in it (a key listed again further
  # down a registry file is the same key; the values read last stand).
  case "$CORVANE_WINE_DPI" in
    ''|*[!0-9]*) echo "wine-run: CORVANE_WINE_DPI must be a number of DPI" >&2; rm -rf "$prefix"; exit 2 ;;
  esac
  dpi_value="$(printf 'dword:%08x' "$CORVANE_WINE_DPI")"
  cat >>"$prefix/user.reg" <<EOF

[Control Panel\\\\Desktop] 1765000000
"LogPixels"=$dpi_value

[Software\\\\Wine\\\\Fonts] 1765000000
"LogPixels"=$dpi_value
EOF
  cat >>"$prefix/system.reg" <<EOF

[System\\\\CurrentControlSet\\\\Hardware Profiles\\\\Current\\\\Software\\\\Fonts] 1765000000
"LogPixels"=$dpi_value
EOF
fi
stamp="$prefix/.corvane-linked-stamp"
touch "$stamp"

export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export LANG="${CORVANE_WINE_LANG:-C.UTF-8}" LC_ALL="${CORVANE_WINE_LANG:-C.UTF-8}"

# The processes of this prefix: every process whose environment names it
# (Wine's own, its services, what the program started; under qemu too, and
# also one that lost its wineserver), but this script and its shells.
prefix_processes() {
  local p pid
  for p in /proc/[0-9]*; do
    pid="${p#/proc/}"
    [ "$pid" = $$ ] || [ "$pid" = "${BASHPID:-$$}" ] && continue
    grep -qsaxzF "WINEPREFIX=$prefix" "$p/environ" 2>/dev/null && echo "$pid"
  done
}

# Lists the processes still alive in the prefix: where each one is.
report_processes() {
  local pid
  for pid in $(prefix_processes); do
    [ "$pid" = "${xvfb:-}" ] && continue
    echo "wine-run:   $(ps -o pid=,stat=,etimes=,wchan:24= -p "$pid" 2>/dev/null | tr -s ' ') $(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | cut -c1-160)" >&2
  done
}

# Ends every process of the prefix: the wineserver ends those it knows; what
# is left (a process that never reached it, or hangs where it cannot notice
# its end) is killed, so that nothing keeps the test's output open.
end_prefix() {
  timeout 20 wineserver -k >/dev/null 2>&1
  timeout 20 wineserver -w >/dev/null 2>&1
  local left pid
  left="$(prefix_processes)"
  for pid in $left; do
    [ "$pid" = "${xvfb:-}" ] && continue
    kill -9 "$pid" 2>/dev/null
  done
}

xvfb=""
# Only a run that has a display gets one of its own: a run without one (DISPLAY
# empty) stays without.
if [ "${CORVANE_WINE_PRIVATE_DISPLAY:-0}" = 1 ] && [ -n "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # Xvfb picks a free display number and writes it to the descriptor.
  fifo="$(mktemp -u)"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${CORVANE_WINE_SCREEN:-1024x768}x24" -nolisten tcp 3>"$fifo" >/dev/null 2>&1 &
  xvfb=$!
  if read -r -t 20 number <"$fifo"; then
    export DISPLAY=":$number"
  else
    echo "wine-run: no private display; staying on ${DISPLAY:-none}" >&2
  fi
  rm -f "$fifo"
fi

# Linked files (shared with the template) that were written since the copy.
linked_written() {
  local dir
  for dir in "${linked_dirs[@]}"; do
    [ -d "$prefix/$dir" ] && find "$prefix/$dir" -type f -links +1 -newer "$stamp" 2>/dev/null
  done
}

finish() {
  end_prefix
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  local written
  written="$(linked_written)"
  if [ -n "$written" ]; then
    echo "wine-run: the test wrote files of Wine's own folders in place, which changes the template" \
      "($template; delete it, it is booted again):" >&2
    echo "$written" | sed 's/^/wine-run:   /' >&2
    rc=126
  fi
  if [ "${CORVANE_WINE_KEEP:-0}" = 1 ]; then
    echo "wine-run: prefix kept at $prefix" >&2
  else
    rm -rf "$prefix"
  fi
  exit "$rc"
}
rc=125
trap finish EXIT
trap 'rc=143; exit 143' TERM INT

# The session is booted before the program, with a deadline. Its first
# program waits for the boot (wineboot starting services.exe, plugplay,
# winedevice) before it runs a line of its own, for up to two minutes, and
# in a 32-bit prefix those services run under qemu-i386, which can hang
# one of them while it starts under load: the program then printed nothing
# at all and the test ran into its time limit. A boot that does not finish
# within CORVANE_WINE_BOOT_TIMEOUT seconds (default 90; one takes a few)
# is reported with where each process of the prefix is, ended, and tried
# again, twice at most.
boot_limit="${CORVANE_WINE_BOOT_TIMEOUT:-90}"
for attempt in 1 2 3; do
  wineserver -p >/dev/null 2>&1
  timeout --kill-after=5 "$boot_limit" wine cmd.exe /c exit >/dev/null 2>&1 && break
  echo "wine-run: the prefix's session did not boot within $boot_limit s (attempt $attempt of 3); its processes:" >&2
  report_processes
  end_prefix
  if [ "$attempt" = 3 ]; then
    echo "wine-run: giving up: the prefix does not boot" >&2
    exit 125
  fi
done

# The program runs against a timer of its own. At the deadline, where each
# process of the prefix is (the program and what it started first among
# them) is reported before anything is ended; finish then ends them all.
wine "$@" &
program=$!
sleep "$limit" &
timer=$!
ended=""
wait -n -p ended "$program" "$timer"
rc=$?
if [ "$ended" = "$program" ]; then
  kill "$timer" 2>/dev/null
  wait "$timer" 2>/dev/null
else
  rc=124
  echo "wine-run: $1 did not finish within $limit s; still running in its prefix:" >&2
  report_processes
fi
exit $rc
