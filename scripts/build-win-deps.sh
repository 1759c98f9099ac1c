#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Build static x86_64 Windows (mingw-w64) libraries from Debian source packages:
#   zlib 1.2.13 (bookworm)  -> libz.a
#   nghttp2 1.52.0 (bookworm, library only) -> libnghttp2.a
#   curl 8.14.1 (trixie; Schannel TLS, HTTP/2 via nghttp2, zlib; HTTP/HTTPS only) -> libcurl.a
#   sqlite3 3.40.1 (bookworm; the record of finished runs) -> libsqlite3.a
#   libsodium 1.0.18 (bookworm's and trixie's, the newest revision of either; the update
#     feed's signatures and SHA-256) -> libsodium.a
# curl is trixie's and not bookworm's 7.88: Schannel in libcurl before 8.11 matches a server
# certificate's DNS names only, so HTTPS to an IP address failed however the certificate read.
#
# Usage:  build-win-deps.sh [PREFIX]        (default PREFIX: <project>/.deps/win64)
#         build-win-deps.sh --versions [PREFIX]   builds nothing: a line for every library,
#                         the version built and the newest the archive offers, for
#                         scripts/deps-versions.sh (release.sh checks them)
# Env:    DEPS_WORK=dir   where the scratch folder for downloads/sources/build trees is made,
#                         a new one each run (default: beside PREFIX, PREFIX.work.XXXXXX)
#         DEPS_LOCK_WAIT=s  how long to wait while another job builds PREFIX (default 3600)
#         JOBS=n          parallel jobs (default: nproc)
#         ADD_DEB_SRC=1   if no deb-src index lists a source below, temporarily add an entry
#                         for its suites (needs root), run apt-get update, and remove the
#                         entry again once the sources are downloaded (one build at a time
#                         on the machine holds it: /run/lock/razuviz-deb-src.lock).
#         DEBIAN_MIRROR, DEBIAN_SECURITY_MIRROR  the mirrors for that entry (default: those
#                         of /etc/apt/sources.list.d/debian.sources, else deb.debian.org)
#         KEEP_WORK=1     keep the scratch folder (default: delete it, after showing the end of
#                         the failed step's log if the build failed)
# Needs:  g++-mingw-w64-x86-64-posix cmake ninja-build dpkg-dev (dpkg-source), apt deb-src,
#         gcc, make and tclsh (tcl), which make SQLite's one-file source, and autoconf,
#         automake and libtool, which make libsodium's configure.
# Cache:  PREFIX/.stamp records the script hash + Debian source versions; when it matches
#         the script exits immediately, so PREFIX can be cached by CI (e.g. .deps/).
# Jobs:   two jobs may run this at once for one PREFIX: the second waits (PREFIX.lock), then
#         finds the stamp matching. The build installs into a new folder beside PREFIX that
#         replaces PREFIX when it is done, so a failed build leaves the old PREFIX in place.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
TOOLCHAIN=$(realpath "$SCRIPT_DIR/../cmake/toolchain-mingw64.cmake")
MODE=build
if [ "${1:-}" = --versions ]; then MODE=versions; shift; fi
PREFIX=$(realpath -m "${1:-$SCRIPT_DIR/../.deps/win64}")
JOBS=${JOBS:-$(nproc)}
HOST=x86_64-w64-mingw32
export CC=$HOST-gcc-posix CXX=$HOST-g++-posix

# Debian source package, the upstream version built from it, and the suites whose deb-src
# index lists it. Of that upstream version the newest Debian revision the mirror serves is
# taken (so security fixes come in); zlib and nghttp2 stay bookworm's.
# shellcheck disable=SC2034  # read by deb-src.sh
SOURCES=(
  "zlib    1.2.13 bookworm bookworm-updates bookworm-security"
  "nghttp2 1.52.0 bookworm bookworm-updates bookworm-security"
  "curl    8.14.1 trixie trixie-security"
  "sqlite3 3.40.1 bookworm bookworm-updates bookworm-security"
  "libsodium 1.0.18 bookworm bookworm-updates bookworm-security trixie trixie-security"
)
# shellcheck source=deb-src.sh
. "$SCRIPT_DIR/deb-src.sh"
if [ "$MODE" = versions ]; then deps_versions windows "$PREFIX"; exit; fi

need_tools "$CC" "$CXX" cmake ninja dpkg-source apt-get awk flock gcc make tclsh autoreconf libtoolize

# ---- cache check, under the prefix's lock -------------------------------------
deps_script_hash "$TOOLCHAIN"
prefix_lock "$PREFIX"
if deps_current "$PREFIX"; then exit 0; fi

# ---- sources: apt-get source, Debian's patches applied ------------------------
deps_sources "$PREFIX"
SRC_ZLIB=$(deb_src_dir zlib)
SRC_NGHTTP2=$(deb_src_dir nghttp2)
SRC_CURL=$(deb_src_dir curl)
SRC_SQLITE=$(deb_src_dir sqlite3)
SRC_SODIUM=$(deb_src_dir libsodium)

mkdir -p "$STAGE/lib" "$STAGE/include"
CMAKE_COMMON=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
              -DWIN_DEPS_PREFIX="$STAGE" -DCMAKE_INSTALL_PREFIX="$STAGE"
              -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -Wno-dev)

# ---- zlib --------------------------------------------------------------------
# Debian's dfsg tarball has no win32/Makefile.gcc. zlib's CMakeLists names the static lib
# libzlibstatic.a on Windows and its install step also installs zlib1.dll + libzlib.dll.a,
# which FindZLIB (name "zlib") can pick before the static lib -> build only the static
# target and install it by hand as libz.a.
zlib_cfg() {
  cmake -S "$SRC_ZLIB" -B "$WORK/b-zlib" "${CMAKE_COMMON[@]}" -DCMAKE_C_FLAGS="$(deps_cflags)" \
    >"$WORK/zlib-cfg.log"
}
zlib_build() {
  cmake --build "$WORK/b-zlib" --target zlibstatic -j "$JOBS" >"$WORK/zlib-build.log"
  install -m644 "$WORK/b-zlib/libzlibstatic.a" "$STAGE/lib/libz.a"
  install -m644 "$SRC_ZLIB/zlib.h" "$WORK/b-zlib/zconf.h" "$STAGE/include/"
}
step "zlib configure" zlib_cfg
step "zlib build+install" zlib_build

# ---- nghttp2 (lib only) ------------------------------------------------------
ng_cfg() {
  cmake -S "$SRC_NGHTTP2" -B "$WORK/b-nghttp2" "${CMAKE_COMMON[@]}" -DCMAKE_C_FLAGS="$(deps_cflags)" \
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
    -DCMAKE_C_FLAGS="$(deps_cflags) -DNGHTTP2_STATICLIB" \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR="$STAGE/include" -DNGHTTP2_LIBRARY="$STAGE/lib/libnghttp2.a" \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR="$STAGE/include" -DZLIB_LIBRARY="$STAGE/lib/libz.a" \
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

# ---- SQLite ------------------------------------------------------------------
# Debian's source is SQLite's whole tree. Its own build makes the one-file form, sqlite3.c
# (the amalgamation, by tclsh scripts), on this machine; the cross compiler then builds that
# file alone, as SQLite recommends.
sqlite_amalgamation() {
  mkdir -p "$WORK/b-sqlite"
  (cd "$WORK/b-sqlite" && CC=gcc CXX=g++ "$SRC_SQLITE/configure" --disable-tcl \
     >"$WORK/sqlite-cfg.log" 2>&1 && make sqlite3.c >>"$WORK/sqlite-cfg.log" 2>&1)
}
# No extension loading (nothing to load), no double-quoted strings taken as text, and no
# memory statistics (a mutex per allocation that nothing reads).
sqlite_build() {
  (cd "$WORK/b-sqlite" &&
   "$CC" -O2 -ffile-prefix-map="$WORK/b-sqlite/=" -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0 \
     -DSQLITE_DEFAULT_MEMSTATUS=0 -DSQLITE_THREADSAFE=1 -c sqlite3.c -o sqlite3.o &&
   "$HOST-ar" rcs libsqlite3.a sqlite3.o)
  install -m644 "$WORK/b-sqlite/libsqlite3.a" "$STAGE/lib/"
  install -m644 "$WORK/b-sqlite/sqlite3.h" "$STAGE/include/"
}
step "sqlite amalgamation" sqlite_amalgamation
step "sqlite build+install" sqlite_build

# ---- libsodium ---------------------------------------------------------------
# Debian's source is the git tree, without configure: autoreconf makes it, as Debian's own
# build does (dh --with autoreconf). Its own configure, for the cross compiler: the static
# library only. Installed into the
# scratch folder, and only the library and headers copied: its libtool and pkg-config files
# name that folder, and nothing here reads them (cmake/Sodium.cmake finds the two).
sodium_cfg() {
  (cd "$SRC_SODIUM" && autoreconf -fi >"$WORK/sodium-cfg.log" 2>&1)
  mkdir -p "$WORK/b-sodium"
  (cd "$WORK/b-sodium" && CFLAGS="-O2 $(deps_cflags)" "$SRC_SODIUM/configure" --host=$HOST \
     --prefix="$WORK/i-sodium" --disable-shared --enable-static >>"$WORK/sodium-cfg.log" 2>&1)
}
sodium_build() {
  (cd "$WORK/b-sodium" && make -j "$JOBS" >"$WORK/sodium-build.log" 2>&1 &&
   make install >>"$WORK/sodium-build.log" 2>&1)
  install -m644 "$WORK/i-sodium/lib/libsodium.a" "$STAGE/lib/"
  cp -R "$WORK/i-sodium/include/." "$STAGE/include/"
}
step "libsodium configure" sodium_cfg
step "libsodium build+install" sodium_build

finish_prefix "$PREFIX" "compiler=$($CC --version | head -1)"
