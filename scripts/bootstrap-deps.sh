#!/usr/bin/env bash
# Cross-builds the third-party libraries the product links statically
# (TinyXML, jsoncpp, OpenSSL libcrypto, GoogleTest) for Windows, from
# Debian's own source packages, into a cache outside the checkout.
#
# Usage: scripts/bootstrap-deps.sh [TRIPLE...]      (default: i686-w64-mingw32)
#        TRIPLE is i686-w64-mingw32 or x86_64-w64-mingw32.
#
# Layout under ${CORVANE_CACHE:-$HOME/.cache/corvane}:
#   src/<srcpkg>-<version>/                    Debian source, patches applied
#   src/.unavailable/<srcpkg>-<version>        version the mirror did not serve
#   deps/<triple>/{include,lib,lib/cmake}      install prefix (static only)
#   deps/<triple>/.stamps/<srcpkg>-<version>   written once a build finished
#   build/<triple>/<srcpkg>-<version>/         scratch build directory
#   logs/<triple>/<srcpkg>-<version>.log       full build output
#
# The version built is the highest one "apt-cache showsrc" lists.  When its
# stamp exists the library is skipped, so a second run reads only the local
# apt lists: no network, no compiler.  Builds happen in a scratch directory
# and the stamp is written last, so re-running after an interruption is safe.
#
# If the mirror answers 404 for the highest version's files, the next lower
# version is used, with a warning on every run; the refusal is remembered in
# src/.unavailable (delete that file to try again).
set -euo pipefail

# Untranslated tool messages (the 404 check reads apt's output), and no host
# compiler settings leaking into the cross builds.
export LC_ALL=C
unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LIBS AR RANLIB RC CROSS_COMPILE

CACHE="${CORVANE_CACHE:-$HOME/.cache/corvane}"
REPO="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS=2
PACKAGES=(tinyxml libjsoncpp openssl googletest)

die() { echo "bootstrap-deps: error: $*" >&2; exit 1; }
say() { echo "bootstrap-deps: $*"; }

TRIPLES=("$@")
[ ${#TRIPLES[@]} -gt 0 ] || TRIPLES=(i686-w64-mingw32)
for triple in "${TRIPLES[@]}"; do
  case "$triple" in
    i686-w64-mingw32|x86_64-w64-mingw32) ;;
    *) die "unsupported triple '$triple' (use i686-w64-mingw32 or x86_64-w64-mingw32)" ;;
  esac
  [ -f "$REPO/cmake/toolchain-$triple.cmake" ] || die "missing cmake/toolchain-$triple.cmake"
done

# --- waiting for scripts/bootstrap-system.sh ---------------------------------

# Prints the first missing tool; fails when everything is there.
first_missing_tool() {
  local t triple
  for t in apt-get dpkg-source cmake ninja make perl; do
    command -v "$t" >/dev/null 2>&1 || { echo "$t"; return 0; }
  done
  for triple in "${TRIPLES[@]}"; do
    for t in "$triple-gcc-posix" "$triple-g++-posix" "$triple-ar" "$triple-ranlib" "$triple-windres"; do
      command -v "$t" >/dev/null 2>&1 || { echo "$t"; return 0; }
    done
  done
  return 1
}

require_tools() {
  local missing
  if missing="$(first_missing_tool)"; then
    die "$missing not found: run scripts/bootstrap-system.sh"
  fi
}

# --- versions and sources ----------------------------------------------------

# Directory-safe form of a Debian version (an epoch's ':' would upset make).
ver_tag() { echo "${1//:/_}"; }

unavailable_marker() { echo "$CACHE/src/.unavailable/$1-$(ver_tag "$2")"; }

# Versions of a source package known to apt, highest first (local lists
# only), in dpkg's order ("3.0.9" < "3.0.10", "1.0~rc1" < "1.0").
src_versions() {
  local -a vs
  local i j t
  mapfile -t vs < <(apt-cache showsrc "$1" 2>/dev/null |
    awk -v p="$1" '/^Package:/ { cur = $2 } /^Version:/ && cur == p { print $2 }' | sort -u)
  for ((i = 0; i < ${#vs[@]}; i++)); do
    for ((j = i + 1; j < ${#vs[@]}; j++)); do
      if dpkg --compare-versions "${vs[j]}" gt "${vs[i]}"; then
        t="${vs[i]}"; vs[i]="${vs[j]}"; vs[j]="$t"
      fi
    done
  done
  [ ${#vs[@]} -eq 0 ] || printf '%s\n' "${vs[@]}"
}

# Highest version not known to be missing from the mirror; warns about any
# skipped one.
resolve_version() {
  local pkg="$1" v m
  local -a vs
  mapfile -t vs < <(src_versions "$pkg")
  [ ${#vs[@]} -gt 0 ] ||
    die "apt-cache showsrc $pkg lists no version (deb-src entries configured and apt-get update run?)"
  for v in "${vs[@]}"; do
    m="$(unavailable_marker "$pkg" "$v")"
    if [ -f "$m" ]; then
      say "WARNING: $pkg $v is the newer version but the mirror did not serve it ($(head -n 1 "$m")); falling back. Delete $m to retry." >&2
      continue
    fi
    echo "$v"
    return 0
  done
  die "no downloadable version of $pkg (see $CACHE/src/.unavailable/)"
}

# Runs "$@" in a subshell with errexit in force, output appended to the log
# $1, and leaves its exit status in RUN_RC.  Never call it from an "if", "!",
# "||" or "&&" context: bash ignores set -e in everything run from there, so
# a failing build step would go unnoticed.
RUN_RC=0
run_logged() {
  local log="$1"
  shift
  set +e
  ( set -e; "$@" ) >>"$log" 2>&1
  RUN_RC=$?
  set -e
}

# Downloads a source package and unpacks it (Debian patches applied) into
# $dest; the marker file inside $dest is written last.
unpack_source() {
  local pkg="$1" ver="$2" dest="$3" dl="$4"
  rm -rf "$dl" "$dest"
  mkdir -p "$dl"
  cd "$dl"
  set -x
  apt-get source -q --download-only "$pkg=$ver"
  local dscs=(./*.dsc)
  [ ${#dscs[@]} -eq 1 ]
  [ -f "${dscs[0]}" ]
  # The .dsc's hashes were checked by apt against the signed Sources index.
  dpkg-source --no-copy -x "${dscs[0]}" "$dest"
  touch "$dest/.corvane-unpacked"
  cd /
  rm -rf "$dl"
}

# Makes sure the source of VERSIONS[pkg] is unpacked, falling back to a lower
# version when the mirror answers 404 for the chosen one.
ensure_source() {
  local pkg="$1" ver log dest dl
  while :; do
    needs_build "$pkg" || return 0
    ver="${VERSIONS[$pkg]}"
    dest="$CACHE/src/$pkg-$(ver_tag "$ver")"
    [ -f "$dest/.corvane-unpacked" ] && return 0
    mkdir -p "$CACHE/logs"
    log="$CACHE/logs/source-$pkg-$(ver_tag "$ver").log"
    dl="$CACHE/src/.dl-$pkg-$(ver_tag "$ver")"
    : >"$log"
    run_logged "$log" unpack_source "$pkg" "$ver" "$dest" "$dl"
    if [ "$RUN_RC" -eq 0 ]; then
      say "$pkg $ver source fetched into $dest"
      return 0
    fi
    rm -rf "$dest" "$dl"
    if grep -q '^E: Failed to fetch .* 404 ' "$log"; then
      mkdir -p "$CACHE/src/.unavailable"
      printf '404 from the mirror on %s\n' "$(date -u +%Y-%m-%d)" >"$(unavailable_marker "$pkg" "$ver")"
      grep '^E: Failed to fetch' "$log" >>"$(unavailable_marker "$pkg" "$ver")" || true
      VERSIONS[$pkg]="$(resolve_version "$pkg")"
      continue
    fi
    say "$pkg $ver: FAILED to fetch the source; last lines of $log:" >&2
    tail -n 25 "$log" | cut -c 1-300 >&2
    exit 1
  done
}

# --- builds: each runs in an empty scratch dir, output going to the log ------
# Set for them: SRC, PREFIX, TRIPLE, TOOLCHAIN.

cmake_cross() {
  cmake -G Ninja -S "$SRC" -B . --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCORVANE_DEPS_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_INSTALL_LIBDIR=lib \
    -DCMAKE_INSTALL_INCLUDEDIR=include \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DBUILD_SHARED_LIBS=OFF \
    "$@"
  ninja -j"$JOBS"
  ninja install
}

build_tinyxml() {
  # Debian's enforce-use-stl.patch makes tinyxml.h itself define
  # TIXML_USE_STL (guarded by #ifndef), so the library and every consumer
  # get the STL API from the header alone.  Stop if that ever changes.
  printf '#include "tinyxml.h"\n#ifndef TIXML_USE_STL\n#error tinyxml.h does not define TIXML_USE_STL\n#endif\n' |
    "$TRIPLE-g++-posix" -I"$SRC" -x c++ -fsyntax-only -
  local f objs=()
  for f in tinyxml tinystr tinyxmlerror tinyxmlparser; do
    "$TRIPLE-g++-posix" -O2 -Wall -c "$SRC/$f.cpp" -o "$f.o"
    objs+=("$f.o")
  done
  "$TRIPLE-ar" rcs libtinyxml.a "${objs[@]}"
  install -d "$PREFIX/include" "$PREFIX/lib"
  install -m 644 "$SRC/tinyxml.h" "$SRC/tinystr.h" "$PREFIX/include/"
  install -m 644 libtinyxml.a "$PREFIX/lib/"
}

build_libjsoncpp() {
  cmake_cross \
    -DBUILD_STATIC_LIBS=ON \
    -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF \
    -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF \
    -DJSONCPP_WITH_EXAMPLE=OFF \
    -DJSONCPP_WITH_PKGCONFIG_SUPPORT=ON \
    -DJSONCPP_WITH_CMAKE_PACKAGE=ON
}

build_openssl() {
  local target srcdir="$SRC"
  case "$TRIPLE" in
    i686-*) target=mingw ;;
    x86_64-*) target=mingw64 ;;
  esac
  # Debian's pic.patch makes the 32-bit x86 assembler ELF-only (GOT/PLT
  # relocations, .hidden), which COFF cannot represent.  For the 32-bit
  # target build from a private copy with just that patch reversed; every
  # other Debian patch (the security fixes) stays.
  if [ "$target" = mingw ] && [ -f "$SRC/debian/patches/pic.patch" ]; then
    cp -a "$SRC" src
    patch -d src -R -p1 --no-backup-if-mismatch <"$SRC/debian/patches/pic.patch"
    srcdir="$PWD/src"
  fi
  mkdir obj
  cd obj
  # Configure prepends the cross prefix to CC/CXX/AR/RANLIB/RC, so naming the
  # compilers "gcc-posix"/"g++-posix" selects the POSIX-thread ones.  CFLAGS
  # replaces the target's "-Wall -O3"; its -m32/-m64 and defines stay.
  #
  # The directories compiled into libcrypto (OPENSSLDIR, MODULESDIR) are
  # paths on this machine; on Windows they resolve on the current drive
  # (C:\root\.cache\...), where any user may create them.  So libcrypto must
  # never read a config file or load a module from there on its own:
  #   no-autoload-config  no implicit openssl.cnf (3.0 loads it on first use)
  #   no-dso              no loading of provider/engine DLLs at all; the
  #                       legacy provider is built into libcrypto instead
  #
  # The installer links libcrypto statically for RAND_bytes, the digests and
  # the big numbers of its RSA check, and corvane-sign for RSA keys, PEM and
  # SHA-1 signatures. RAND_bytes fetches its generator through the provider
  # framework, which links every algorithm the default provider offers:
  # everything the project never calls is configured out (2 MB of the
  # installer), as are the engines (the CryptoAPI engine was libcrypto's only
  # use of crypt32) and source file names in error records. Functions and
  # data in sections of their own, and no unwind tables for this C code (no
  # exception passes through it), let the linker drop what stays unused.
  CC=gcc-posix CXX=g++-posix \
    CFLAGS="-O2 -Wall -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables" \
    perl "$srcdir/Configure" "$target" \
      --cross-compile-prefix="$TRIPLE-" \
      --prefix="$PREFIX" --libdir=lib \
      no-shared no-tests no-autoload-config no-dso \
      no-engine no-legacy no-filenames no-ui-console no-comp no-ssl no-tls no-dtls no-srp \
      no-ec no-dh no-dsa no-sm2 no-sm3 no-sm4 no-ocsp no-cms no-ts no-ct \
      no-idea no-seed no-camellia no-aria no-bf no-cast no-rc2 no-rc4 no-rc5 \
      no-md4 no-mdc2 no-rmd160 no-whirlpool no-blake2 no-siphash no-poly1305 no-chacha \
      no-ocb no-siv no-scrypt
  # 3.0 has no "no-apps"; building only the libraries skips the apps anyway.
  make -j"$JOBS" build_libs
  make install_dev
}

build_googletest() {
  # gtest_disable_pthreads: gtest then uses its native Win32 threading.
  # Otherwise CMake finds winpthreads and compiles the library with
  # GTEST_HAS_PTHREAD=1 while consumers' gtest-port.h says 0 on Windows.
  cmake_cross \
    -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON \
    -Dgtest_disable_pthreads=ON \
    -Dgtest_build_tests=OFF \
    -Dgtest_build_samples=OFF \
    -Dgmock_build_tests=OFF
}

# --- driver ------------------------------------------------------------------

# A package whose build recipe changed in a way that changes the library gets
# a recipe number: its stamp names it, so caches built by the older recipe
# build the package again.
declare -A RECIPE=([openssl]=2)
stamp_of() { echo "$CACHE/deps/$1/.stamps/$2-$(ver_tag "$3")${RECIPE[$2]:+-recipe${RECIPE[$2]}}"; }

build_in() {
  cd "$1"
  set -x
  "$2"
}

build_one() {
  local pkg="$1" ver="$2"
  local tag; tag="$(ver_tag "$ver")"
  local stamp; stamp="$(stamp_of "$TRIPLE" "$pkg" "$ver")"
  if [ -f "$stamp" ]; then
    say "$TRIPLE: $pkg $ver already cached"
    return 0
  fi
  local log="$CACHE/logs/$TRIPLE/$pkg-$tag.log"
  local scratch="$CACHE/build/$TRIPLE/$pkg-$tag"
  local start=$SECONDS
  mkdir -p "$CACHE/logs/$TRIPLE" "$PREFIX"
  : >"$log"
  rm -rf "$scratch"
  mkdir -p "$scratch"
  SRC="$CACHE/src/$pkg-$tag"
  run_logged "$log" build_in "$scratch" "build_$pkg"
  if [ "$RUN_RC" -ne 0 ]; then
    say "$TRIPLE: $pkg $ver FAILED; last lines of $log:" >&2
    tail -n 25 "$log" | cut -c 1-300 >&2
    exit 1
  fi
  rm -rf "$scratch"
  mkdir -p "$PREFIX/.stamps"
  printf '%s %s built %s\n' "$pkg" "$ver" "$(date -u +%Y-%m-%dT%H:%M:%SZ)" >"$stamp.tmp"
  mv "$stamp.tmp" "$stamp"
  say "$TRIPLE: $pkg $ver built in $((SECONDS - start))s (log: $log)"
}

needs_build() {
  local pkg="$1" triple
  for triple in "${TRIPLES[@]}"; do
    [ -f "$(stamp_of "$triple" "$pkg" "${VERSIONS[$pkg]}")" ] || return 0
  done
  return 1
}

command -v apt-cache >/dev/null 2>&1 || die "apt-cache not found"
declare -A VERSIONS
find_work() {
  todo=()
  local pkg
  for pkg in "${PACKAGES[@]}"; do
    VERSIONS[$pkg]="$(resolve_version "$pkg")"
    if needs_build "$pkg"; then todo+=("$pkg"); fi
  done
}

mkdir -p "$CACHE"
# A run that finds every stamp in place is done without the lock: stamps are
# written last, by a rename, so one that exists belongs to a finished build.
# (Otherwise a build that only needs cached libraries would wait for another
# triple's libraries to build first.)
find_work
if [ ${#todo[@]} -eq 0 ]; then
  for triple in "${TRIPLES[@]}"; do
    for pkg in "${PACKAGES[@]}"; do say "$triple: $pkg ${VERSIONS[$pkg]} already cached"; done
  done
  exit 0
fi
exec 9>"$CACHE/.lock"   # one building run at a time per cache
flock 9
find_work  # another run may have built some of them meanwhile

# A fully cached run needs neither the compilers nor the network.
if [ ${#todo[@]} -gt 0 ]; then
  require_tools
  for pkg in "${todo[@]}"; do
    ensure_source "$pkg"
  done
fi

for TRIPLE in "${TRIPLES[@]}"; do
  PREFIX="$CACHE/deps/$TRIPLE"
  TOOLCHAIN="$REPO/cmake/toolchain-$TRIPLE.cmake"
  SRC=""
  export SRC PREFIX TRIPLE TOOLCHAIN
  for pkg in "${PACKAGES[@]}"; do
    build_one "$pkg" "${VERSIONS[$pkg]}"
  done
done
