#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# Build the static libcurl and OpenSSL of the Linux tarball's razuviz (x86_64, glibc) from
# Debian's source packages:
#   openssl 3.5 (trixie; libraries only, default providers built in) -> libssl.a libcrypto.a
#   curl 8.14.1 (trixie; OpenSSL, HTTP/2 via nghttp2, zlib; HTTP/HTTPS only) -> libcurl.a
# OpenSSL is trixie's 3.5, a series upstream supports for years; bookworm's 3.0 ends sooner.
# nghttp2 and zlib are Debian 12's own static libraries (libnghttp2-dev, zlib1g-dev): they
# serve as they are, and apt keeps them patched. Debian's libcurl.a does not: it needs LDAP,
# GSSAPI, SSH, RTMP, PSL and IDN2, whose static libraries Debian lacks. curl is the Windows
# build's version, so every download carries the same libcurl.
#
# Usage:  build-linux-deps.sh [PREFIX]      (default ~/.cache/razuviz/linux-x86_64-deps)
#         build-linux-deps.sh --versions [PREFIX]   builds nothing: a line for every library
#                         the static razuviz links (the prefix's, and the system's nghttp2,
#                         zlib, SQLite and libsodium), the version built and the newest the
#                         archive offers, for scripts/deps-versions.sh (release.sh checks them)
# Env:    DEPS_WORK, DEPS_LOCK_WAIT, JOBS, ADD_DEB_SRC, DEBIAN_MIRROR, DEBIAN_SECURITY_MIRROR,
#         KEEP_WORK: as for build-win-deps.sh
# Needs:  build-essential cmake ninja-build dpkg-dev perl libnghttp2-dev zlib1g-dev,
#         apt deb-src (or ADD_DEB_SRC=1).
# Cache:  PREFIX/.stamp records the script hash, the source versions and the versions of
#         the installed static libraries; when the script and those libraries match, it exits
#         at once. A security update of zlib1g-dev, say, rebuilds libcurl against it.
# Jobs:   as for build-win-deps.sh: a second job for one PREFIX waits for the first, and
#         PREFIX is replaced whole once the build is done.
set -euo pipefail

SCRIPT_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
MODE=build
if [ "${1:-}" = --versions ]; then MODE=versions; shift; fi
PREFIX=$(realpath -m "${1:-${XDG_CACHE_HOME:-$HOME/.cache}/razuviz/linux-x86_64-deps}")
JOBS=${JOBS:-$(nproc)}
LIBDIR=/usr/lib/x86_64-linux-gnu
SYSTEM_LIBS=(libnghttp2-dev zlib1g-dev)

# shellcheck disable=SC2034  # read by deb-src.sh
SOURCES=(
  "openssl 3.5.10 trixie trixie-security"
  "curl    8.14.1 trixie trixie-security"
)
# shellcheck source=deb-src.sh
. "$SCRIPT_DIR/deb-src.sh"
# SQLite and libsodium are not in the prefix: CMake links the system's libsqlite3.a and
# libsodium.a.
if [ "$MODE" = versions ]; then
  deps_versions linux "$PREFIX" "${SYSTEM_LIBS[@]}" libsqlite3-dev libsodium-dev; exit
fi

need_tools gcc make perl cmake ninja dpkg-source dpkg-parsechangelog apt-get awk flock
for f in libnghttp2.a libz.a; do
  [ -f "$LIBDIR/$f" ] || { echo "missing $LIBDIR/$f: apt-get install ${SYSTEM_LIBS[*]}" >&2; exit 1; }
done

# ---- cache check, under the prefix's lock -------------------------------------
# shellcheck disable=SC2119  # no files beyond the scripts
deps_script_hash
mapfile -t system_libs < <(dpkg-query -W -f='lib=${Package}_${Version}\n' "${SYSTEM_LIBS[@]}")
prefix_lock "$PREFIX"
if deps_current "$PREFIX" "${system_libs[@]}"; then exit 0; fi

# ---- sources: apt-get source, Debian's patches applied ------------------------
deps_sources "$PREFIX"
SRC_OPENSSL=$(deb_src_dir openssl)
SRC_CURL=$(deb_src_dir curl)

# ---- OpenSSL (static libraries only) ------------------------------------------
# The paths compiled in are Debian's: OPENSSLDIR /usr/lib/ssl (openssl.cnf, which curl reads;
# razuviz names the CA files itself), the modules beside Debian's libcrypto (the default
# providers are built in, none is loaded). They are installed into $WORK/ossl and only the
# libraries and headers are copied. The version text OpenSSL compiles in names its compiler
# flags and its build date: the flags name no folder (the Makefile reaches the sources by a
# relative path, and -g is not among them), the date is the Debian changelog's, so one source
# version builds the same libraries anywhere.
ossl_cfg() {
  mkdir -p "$WORK/b-openssl"
  (cd "$WORK/b-openssl" &&
   "$SRC_OPENSSL/Configure" linux-x86_64 --prefix=/usr --libdir=lib/x86_64-linux-gnu \
     --openssldir=/usr/lib/ssl no-shared no-module no-tests no-docs no-apps -fPIC \
     >"$WORK/openssl-cfg.log" 2>&1)
}
ossl_build() {
  local date; date=$(dpkg-parsechangelog -l "$SRC_OPENSSL/debian/changelog" -STimestamp)
  SOURCE_DATE_EPOCH=$date make -C "$WORK/b-openssl" -j "$JOBS" build_libs >"$WORK/openssl-build.log" 2>&1
  make -C "$WORK/b-openssl" DESTDIR="$WORK/ossl" install_dev >>"$WORK/openssl-build.log" 2>&1
  mkdir -p "$STAGE/lib" "$STAGE/include"
  cp -a "$WORK/ossl/usr/include/openssl" "$STAGE/include/"
  install -m644 "$WORK/ossl/usr/lib/x86_64-linux-gnu/libssl.a" \
    "$WORK/ossl/usr/lib/x86_64-linux-gnu/libcrypto.a" "$STAGE/lib/"
}
step "openssl configure" ossl_cfg
step "openssl build+install" ossl_build

# ---- curl (libcurl only) -----------------------------------------------------
# No CA bundle or folder is compiled in: razuviz names the system's bundle itself
# (it differs between distributions), or SSL_CERT_FILE/SSL_CERT_DIR do.
curl_cfg() {
  cmake -S "$SRC_CURL" -B "$WORK/b-curl" -G Ninja -DCMAKE_INSTALL_PREFIX="$STAGE" \
    -DCMAKE_C_FLAGS="$(deps_cflags)" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON \
    -DCMAKE_POSITION_INDEPENDENT_CODE=ON -Wno-dev \
    -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DBUILD_EXAMPLES=OFF \
    -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DENABLE_CURL_MANUAL=OFF \
    -DCURL_ENABLE_SSL=ON -DCURL_USE_OPENSSL=ON -DOPENSSL_USE_STATIC_LIBS=ON -DOPENSSL_ROOT_DIR="$STAGE" \
    -DUSE_NGHTTP2=ON -DNGHTTP2_INCLUDE_DIR=/usr/include -DNGHTTP2_LIBRARY="$LIBDIR/libnghttp2.a" \
    -DCURL_ZLIB=ON -DZLIB_INCLUDE_DIR=/usr/include -DZLIB_LIBRARY="$LIBDIR/libz.a" \
    -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DUSE_LIBIDN2=OFF -DCURL_USE_GSSAPI=OFF -DENABLE_ARES=OFF -DENABLE_THREADED_RESOLVER=ON \
    -DUSE_NGTCP2=OFF -DUSE_QUICHE=OFF -DUSE_MSH3=OFF -DUSE_OPENSSL_QUIC=OFF \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_DISABLE_WEBSOCKETS=ON \
    -DENABLE_UNIX_SOCKETS=OFF -DCURL_USE_PKGCONFIG=OFF \
    -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none -DCURL_CA_FALLBACK=OFF >"$WORK/curl-cfg.log"
  grep -E '^-- (Protocols|Features|Enabled SSL backends):' "$WORK/curl-cfg.log" >&2
}
step "curl configure" curl_cfg
step "curl build+install" curl_build

finish_prefix "$PREFIX" "${system_libs[@]}" "compiler=$(gcc --version | head -1)"
