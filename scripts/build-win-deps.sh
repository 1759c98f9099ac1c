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
# shellcheck disable=SC2034  # read by deb-src.sh
SOURCES=(
  "zlib    1.2.13 bookworm bookworm-updates bookworm-security"
  "nghttp2 1.52.0 bookworm bookworm-updates bookworm-security"
  "curl    8.14.1 trixie trixie-security"
)
# shellcheck source=deb-src.sh
. "$SCRIPT_DIR/deb-src.sh"

for t in $CC $CXX cmake ninja dpkg-source apt-get awk; do
  command -v "$t" >/dev/null || { echo "missing tool: $t" >&2; exit 1; }
done

# ---- cache check -------------------------------------------------------------
script_hash=$(cat "$0" "$SCRIPT_DIR/deb-src.sh" "$TOOLCHAIN" | sha256sum | cut -c1-16)
if [ -f "$PREFIX/.stamp" ] && grep -q "^script=$script_hash\$" "$PREFIX/.stamp" \
   && [ -f "$PREFIX/lib/libcurl.a" ]; then
  echo "deps up to date in $PREFIX (stamp matches):" >&2; cat "$PREFIX/.stamp" >&2
  exit 0
fi

mkdir -p "$WORK"; : > "$TIMES"
T_START=$(date +%s.%N)

# ---- sources: apt-get source, Debian's patches applied ------------------------
deb_src_index
step "download sources" deb_src_fetch
step "unpack (dpkg-source -x)" deb_src_unpack
SRC_ZLIB=$(deb_src_dir zlib)
SRC_NGHTTP2=$(deb_src_dir nghttp2)
SRC_CURL=$(deb_src_dir curl)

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
step "curl configure" curl_cfg
step "curl build+install" curl_build

finish_prefix "compiler=$($CC --version | head -1)"
