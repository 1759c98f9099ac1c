#!/bin/bash
# Build static x86_64 Windows (mingw-w64) libraries from Debian source packages:
#   zlib 1.2.13 (bookworm)  -> libz.a
#   nghttp2 1.52.0 (bookworm, library only) -> libnghttp2.a
#   curl 8.14.1 (trixie; Schannel TLS, HTTP/2 via nghttp2, zlib; HTTP/HTTPS only) -> libcurl.a
# curl is trixie's and not bookworm's 7.88: Schannel in libcurl before 8.11 matches a server
# certificate's DNS names only, so HTTPS to an IP address failed however the certificate read.
#
# Usage:  build-win-deps.sh [PREFIX]        (default PREFIX: <project>/.deps/win64)
# Env:    DEPS_WORK=dir   scratch dir for downloads/sources/build trees (default: PREFIX.work)
#         JOBS=n          parallel jobs (default: nproc)
#         ADD_DEB_SRC=1   if no deb-src index lists a source below, temporarily add an entry
#                         for its suites (needs root), run apt-get update, and remove the
#                         entry again on exit.
#         DEBIAN_MIRROR, DEBIAN_SECURITY_MIRROR  the mirrors for that entry (default: those
#                         of /etc/apt/sources.list.d/debian.sources, else deb.debian.org)
#         KEEP_WORK=1     keep the scratch dir (default: delete it after a successful build)
# Needs:  g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev (dpkg-source), apt deb-src.
# Cache:  PREFIX/.stamp records the script hash + Debian source versions; when it matches
#         the script exits immediately, so PREFIX can be cached by CI (e.g. .deps/).
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOOLCHAIN=$(realpath "$SCRIPT_DIR/../cmake/toolchain-mingw64.cmake")
PREFIX=$(realpath -m "${1:-$SCRIPT_DIR/../.deps/win64}")
WORK=$(realpath -m "${DEPS_WORK:-$PREFIX.work}")
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix
TIMES=$WORK/times.txt

# Debian source package, the upstream version built from it, and the suites whose deb-src
# index lists it. Of that upstream version the newest Debian revision the mirror serves is
# taken (so security fixes come in); zlib and nghttp2 stay bookworm's.
SOURCES=(
  "zlib    1.2.13 bookworm bookworm-updates bookworm-security"
  "nghttp2 1.52.0 bookworm bookworm-updates bookworm-security"
  "curl    8.14.1 trixie trixie-security"
)
PKGS=$(printf '%s\n' "${SOURCES[@]}" | awk '{print $1}' | xargs)

log() { printf '\n=== %s\n' "$*" >&2; }
step() {  # step NAME cmd...   (runs cmd, records wall time)
  local name=$1; shift
  local t0 t1; t0=$(date +%s.%N)
  log "$name"
  "$@"
  t1=$(date +%s.%N)
  awk -v n="$name" -v a="$t0" -v b="$t1" 'BEGIN{printf "%-28s %6.1f s\n", n, b-a}' | tee -a "$TIMES" >&2
}

for t in $CC $CXX cmake ninja dpkg-source apt-get awk; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done

# ---- cache check -------------------------------------------------------------
script_hash=$(cat "$0" "$TOOLCHAIN" | sha256sum | cut -c1-16)
if [ -f "$PREFIX/.stamp" ] && grep -q "^script=$script_hash\$" "$PREFIX/.stamp" \
   && [ -f "$PREFIX/lib/libcurl.a" ]; then
  echo "deps up to date in $PREFIX (stamp matches):" >&2; cat "$PREFIX/.stamp" >&2
  exit 0
fi

mkdir -p "$WORK"; : > "$TIMES"
T_START=$(date +%s.%N)

# ---- deb-src index -----------------------------------------------------------
upstream_of() { printf '%s\n' "${SOURCES[@]}" | awk -v p="$1" '$1 == p {print $2}'; }
suites_of()   { printf '%s\n' "${SOURCES[@]}" | awk -v p="$1" '$1 == p {for (i = 3; i <= NF; i++) print $i}' | xargs; }

# The Debian versions of PKG's upstream version that the deb-src indexes list, newest first.
candidates() {
  local p=$1 up v i j
  up=$(upstream_of "$p")
  local -a found=()
  while read -r v; do
    # Upstream part: no epoch, no Debian revision; "1.2.13.dfsg" counts as 1.2.13.
    local u=${v#*:}; u=${u%-*}
    case $u in "$up"|"$up".*|"$up"+*|"$up"~*) found+=("$v") ;; esac
  done < <(apt-cache showsrc --only-source "$p" 2>/dev/null | awk '$1 == "Version:" {print $2}' | sort -u)
  for ((i = 1; i < ${#found[@]}; i++)); do  # insertion sort by dpkg's order, newest first
    v=${found[i]}; j=$((i - 1))
    while ((j >= 0)) && dpkg --compare-versions "${found[j]}" lt "$v"; do
      found[j + 1]=${found[j]}; j=$((j - 1))
    done
    found[j + 1]=$v
  done
  if ((${#found[@]})); then printf '%s\n' "${found[@]}"; fi
}

missing_suites() {  # the suites of every source no deb-src index lists
  local p
  for p in $PKGS; do
    [ -n "$(candidates "$p")" ] || suites_of "$p"
  done | xargs -rn1 | awk '!seen[$0]++' | xargs
}

mirror_of() {  # mirror_of security|main: the URI debian.sources uses, else deb.debian.org
  awk -v want="$1" '$1 == "URIs:" { sec = ($2 ~ /security/); if ((want == "security") == sec) { print $2; exit } }' \
    /etc/apt/sources.list.d/debian.sources 2>/dev/null
}
MIRROR=${DEBIAN_MIRROR:-$(mirror_of main)}; MIRROR=${MIRROR:-http://deb.debian.org/debian}
SECURITY_MIRROR=${DEBIAN_SECURITY_MIRROR:-$(mirror_of security)}
SECURITY_MIRROR=${SECURITY_MIRROR:-http://deb.debian.org/debian-security}

deb_src_entry() {  # deb_src_entry SUITE...: one deb-src stanza per suite
  local suite uri
  for suite; do
    case $suite in *-security) uri=$SECURITY_MIRROR ;; *) uri=$MIRROR ;; esac
    printf 'Types: deb-src\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n\n' \
      "$uri" "$suite" /usr/share/keyrings/debian-archive-keyring.gpg
  done
}

EXTRA_SRC=/etc/apt/sources.list.d/zz-build-deps-src.sources
cleanup() { if [ -n "${ADDED_SRC:-}" ]; then rm -f "$EXTRA_SRC"; fi; }
trap cleanup EXIT
need=$(missing_suites)
if [ -n "$need" ]; then
  if [ "${ADD_DEB_SRC:-0}" != 1 ]; then
    echo "No deb-src index lists the sources to build; add a 'Types: deb-src' entry for" \
         "$need + apt-get update, or run with ADD_DEB_SRC=1" >&2
    exit 1
  fi
  ADDED_SRC=1
  # shellcheck disable=SC2086
  deb_src_entry $need > "$EXTRA_SRC"
  step "apt-get update (deb-src $need)" apt-get update -qq
  need=$(missing_suites)
  if [ -n "$need" ]; then
    for p in $PKGS; do
      [ -n "$(candidates "$p")" ] ||
        echo "no deb-src index lists $p $(upstream_of "$p") (looked in: $(suites_of "$p"))" >&2
    done
    exit 1
  fi
fi

# ---- download + unpack (Debian patches incl. security fixes are applied) ------
declare -A VERSION  # package -> the Debian version downloaded
fetch() {
  mkdir -p "$WORK/dl"; cd "$WORK/dl"
  local p v
  for p in $PKGS; do
    # The newest version listed (e.g. from a -security suite) may be missing on a
    # snapshot mirror: take the newest one that downloads.
    for v in $(candidates "$p"); do
      if apt-get source --download-only -qq "$p=$v" 2>"$WORK/apt-source.err"; then
        VERSION[$p]=$v; break
      fi
      echo "$p $v: not on the mirror ($(grep -m1 -o '[0-9]\{3\} .*' "$WORK/apt-source.err" || true))" >&2
    done
    if [ -z "${VERSION[$p]:-}" ]; then
      echo "no version of $p $(upstream_of "$p") could be downloaded:" >&2
      cat "$WORK/apt-source.err" >&2; return 1
    fi
  done
  ls -l "$WORK/dl"
}
unpack() {
  rm -rf "$WORK/src"; mkdir -p "$WORK/src"; cd "$WORK/src"
  local p
  for p in $PKGS; do
    dpkg-source --no-check -x "$WORK/dl/${p}_${VERSION[$p]#*:}.dsc" >/dev/null
  done
  ls "$WORK/src"
}
step "download sources" fetch
step "unpack (dpkg-source -x)" unpack
SRC_ZLIB=$(ls -d "$WORK"/src/zlib-*/ | head -1)
SRC_NGHTTP2=$(ls -d "$WORK"/src/nghttp2-*/ | head -1)
SRC_CURL=$(ls -d "$WORK"/src/curl-*/ | head -1)

rm -rf "$PREFIX"; mkdir -p "$PREFIX/lib" "$PREFIX/include"
CMAKE_COMMON=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
              -DWIN_DEPS_PREFIX="$PREFIX" -DCMAKE_INSTALL_PREFIX="$PREFIX"
              -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -Wno-dev)

# ---- zlib --------------------------------------------------------------------
# Debian's dfsg tarball has no win32/Makefile.gcc. zlib's CMakeLists names the static lib
# libzlibstatic.a on Windows and its install step also installs zlib1.dll + libzlib.dll.a,
# which FindZLIB (name "zlib") can pick before the static lib -> build only the static
# target and install it by hand as libz.a.
zlib_cfg()   { cmake -S "$SRC_ZLIB" -B "$WORK/b-zlib" "${CMAKE_COMMON[@]}" >"$WORK/zlib-cfg.log"; }
zlib_build() {
  cmake --build "$WORK/b-zlib" --target zlibstatic -j "$JOBS" >"$WORK/zlib-build.log"
  install -m644 "$WORK/b-zlib/libzlibstatic.a" "$PREFIX/lib/libz.a"
  install -m644 "$SRC_ZLIB/zlib.h" "$WORK/b-zlib/zconf.h" "$PREFIX/include/"
}
step "zlib configure" zlib_cfg
step "zlib build+install" zlib_build

# ---- nghttp2 (lib only) ------------------------------------------------------
ng_cfg() {
  cmake -S "$SRC_NGHTTP2" -B "$WORK/b-nghttp2" "${CMAKE_COMMON[@]}" \
    -DENABLE_LIB_ONLY=ON -DENABLE_STATIC_LIB=ON -DENABLE_SHARED_LIB=OFF \
    -DENABLE_DOC=OFF -DENABLE_FAILMALLOC=OFF -DENABLE_HTTP3=OFF -DWITH_JEMALLOC=OFF \
    -DWITH_LIBXML2=OFF \
    -DHAVE_CLOCK_GETTIME=0 >"$WORK/nghttp2-cfg.log"
  # ^ nghttp2 1.52 bug on mingw: when both clock_gettime (winpthreads) and GetTickCount64
  #   are found, lib/nghttp2_time.c references an undefined static time_now_sec()
  #   -> "undefined reference to time_now_sec" when linking an application.
}
ng_build() { cmake --build "$WORK/b-nghttp2" -j "$JOBS" >"$WORK/nghttp2-build.log"
             cmake --install "$WORK/b-nghttp2" >>"$WORK/nghttp2-build.log"; }
step "nghttp2 configure" ng_cfg
step "nghttp2 build+install" ng_build

# ---- curl (libcurl only) -----------------------------------------------------
curl_cfg() {
  cmake -S "$SRC_CURL" -B "$WORK/b-curl" "${CMAKE_COMMON[@]}" \
    -DCMAKE_C_FLAGS="-DNGHTTP2_STATICLIB" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$PREFIX/include" -DNGHTTP2_LIBRARY="$PREFIX/lib/libnghttp2.a" \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$PREFIX/include" -DZLIB_LIBRARY="$PREFIX/lib/libz.a" \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_ARES=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DUSE_WIN32_LDAP=OFF \
    -DCURL_DISABLE_WEBSOCKETS=ON \
    -DENABLE_UNIX_SOCKETS=OFF -DENABLE_UNICODE=ON \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none >"$WORK/curl-cfg.log"
  grep -E '^-- (Protocols|Features|Enabled SSL backends):' "$WORK/curl-cfg.log" >&2
}
curl_build() { cmake --build "$WORK/b-curl" -j "$JOBS" >"$WORK/curl-build.log"
               cmake --install "$WORK/b-curl" >>"$WORK/curl-build.log"
  # make the prefix relocatable (so a CI cache can be restored at another path):
  # curl's exported files contain the absolute path of libnghttp2.a/libz.a.
  sed -i "s|$PREFIX/lib/|\${_IMPORT_PREFIX}/lib/|g" "$PREFIX/lib/cmake/CURL/CURLTargets.cmake"
  sed -i "s|$PREFIX|\${pcfiledir}/../..|g" "$PREFIX"/lib/pkgconfig/*.pc
  if grep -rl "$PREFIX" "$PREFIX/lib/cmake" "$PREFIX/lib/pkgconfig"; then echo "absolute paths left" >&2; fi
}
step "curl configure" curl_cfg
step "curl build+install" curl_build

T_END=$(date +%s.%N)
awk -v a="$T_START" -v b="$T_END" 'BEGIN{printf "%-28s %6.1f s\n", "TOTAL", b-a}' | tee -a "$TIMES" >&2
cp "$TIMES" "$PREFIX/build-times.txt"
{
  echo "script=$script_hash"
  for p in $PKGS; do echo "src=${p}_${VERSION[$p]#*:}"; done
  echo "compiler=$($CC --version | head -1)"
} > "$PREFIX/.stamp"
cat "$PREFIX/.stamp" >&2
[ "${KEEP_WORK:-0}" = 1 ] || rm -rf "$WORK"
