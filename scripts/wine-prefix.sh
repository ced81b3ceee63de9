#!/usr/bin/env bash
# Boots a Wine prefix to copy from: scripts/wine-prefix.sh DIR [win64|win32]
#   scripts/wine-prefix.sh DIR ARCH VERSION BASE
# keeps in DIR the registry files of the booted prefix BASE set to report the
# Windows version VERSION (as winecfg names it: winxp, winxp64, win7, ...);
# a run copies BASE and lays these files over it.
# Does nothing when DIR already holds a ready prefix. Safe to call from
# several processes at once (the first boots, the others wait for it).
set -euo pipefail
dir="$1"
arch="${2:-win64}"
version="${3:-}"
base="${4:-}"
case "$arch" in win64|win32) ;; *) echo "wine-prefix: unknown arch $arch" >&2; exit 2;; esac

mkdir -p "$(dirname "$dir")"
exec 9>"$dir.lock"
flock 9
# A version's copy is remade when its base was booted again after it.
if [ -f "$dir/.corvane-ready" ] && { [ -z "$version" ] || [ "$dir/.corvane-ready" -nt "$base/.corvane-ready" ]; }; then
  exit 0
fi
rm -rf "$dir"

export WINEPREFIX="$dir" WINEARCH="$arch" WINEDEBUG=-all
# No Mono or Gecko: nothing we run needs them, and their installers would ask.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY  # a wineserver started without a display is fine for booting;
               # GUI tests start their own wineserver inside Xvfb.
cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT

if [ -n "$version" ]; then
  [ -f "$base/.corvane-ready" ] || { echo "wine-prefix: $base is not a booted prefix" >&2; exit 2; }
  # winecfg writes the version into the registry of a copy of the base and
  # exits; only the registry files differ, so only they are kept. On a loaded
  # machine a first try can hang: three tries.
  for try in 1 2 3; do
    rm -rf "$dir"
    cp -a "$base/." "$dir/"
    rm -f "$dir/.corvane-ready"
    if timeout --kill-after=10 180 wine winecfg -v "$version" >/dev/null 2>&1 && wineserver -w; then
      find "$dir" -mindepth 1 -maxdepth 1 ! -name '*.reg' -exec rm -rf {} +
      touch "$dir/.corvane-ready"
      exit 0
    fi
    echo "wine-prefix: winecfg -v $version failed (try $try)" >&2
    wineserver -k >/dev/null 2>&1 || true
  done
  rm -rf "$dir"
  exit 1
fi

wine wineboot -i >/dev/null 2>&1
wineserver -w

# Fonts: this Wine build does not find its own fonts, so Chinese, Thai and
# Arabic text shows as boxes. Put the fonts where Windows programs look,
# map Tahoma to FreeSerif and link a CJK face behind the dialog faces.
fonts="$dir/drive_c/windows/Fonts"
mkdir -p "$fonts"
for f in /usr/share/wine/fonts/*.ttf /usr/share/wine/fonts/*.TTF \
         /usr/share/fonts/truetype/wqy/wqy-microhei.ttc \
         /usr/share/fonts/truetype/freefont/FreeSerif.ttf \
         /usr/share/fonts/truetype/freefont/FreeSans.ttf; do
  [ -e "$f" ] && ln -sf "$f" "$fonts/$(basename "$f")"
done
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ /d FreeSerif /f >/dev/null 2>&1
link='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink'
for face in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI" "Arial" "FreeSerif" "SimSun"; do
  wine reg add "$link" /v "$face" /t REG_MULTI_SZ /d "wqy-microhei.ttc,WenQuanYi Micro Hei" /f >/dev/null 2>&1
done
wineserver -w
touch "$dir/.corvane-ready"
