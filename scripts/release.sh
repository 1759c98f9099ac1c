#!/usr/bin/env bash
# Makes the downloads from a clean tree, into dist/:
#   razuviz-<version>-win64.zip            razuviz.exe, razuvizw.exe, README.txt, LICENSE,
#                                          THIRD_PARTY_NOTICES.md
#   razuviz-<version>-setup.exe            the same for Windows as a per-user setup
#                                          (packaging/windows/razuviz.nsi, NSIS)
#   razuviz_<version>_amd64.deb            /usr/bin/razuviz, its man page, the systemd
#                                          user unit razuviz.service and its razuviz-watch
#   razuviz-<version>-linux-x86_64.tar.gz  razuviz-<version>-linux-x86_64/: razuviz and its
#                                          agent razuviz-watch (they need only glibc), install.sh,
#                                          README.txt, LICENSE, THIRD_PARTY_NOTICES.md
#   SHA256SUMS                             over the four (sha256sum -c SHA256SUMS)
#   manifests/winget/*.yaml, manifests/scoop/razuviz.json   with --download-base URL:
#                                          the package managers' manifests of the setup
#                                          and the zip as they will lie under URL
#   update.json, update.json.minisig       with --download-base URL: the update feed the
#                                          agents check (packaging/release/update_feed.py:
#                                          the version, the oldest version that may update
#                                          from it, each download's URL under URL, size and
#                                          SHA-256), signed with minisign; not in SHA256SUMS
# README.txt is doc/manual.md, the players' guide, behind a line that names the
# service the downloads upload to. The version is project(VERSION) in
# CMakeLists.txt. Uncommitted changes stop it: a release is made from what is
# committed. Two runs for one commit make the same bytes, from any folder and
# at any time: every time in the files is the commit's (SOURCE_DATE_EPOCH),
# read in UTC, members are sorted, and the clone's paths are kept out.
#
# The service's endpoint is a release's one required setting:
#   scripts/release.sh --endpoint https://<the service's host>/<path>
# It must be https://, and a host kept for tests or for this machine is refused:
# .invalid, .test, .example, .localhost and localhost, example.com/.net/.org,
# loopback and unspecified addresses, the documentation address ranges. A build
# for tests says so instead, and then every file name says so too
# (<version>-testbuild; the .deb <version>~testbuild, which sorts before
# <version>) and so does README.txt's first line:
#   scripts/release.sh --test-build [--endpoint URL]   (default: CMakeLists.txt's placeholder)
#   scripts/release.sh ... --dry-run   checks the endpoint, prints the names, builds nothing
# Signing (Authenticode, osslsigncode): razuviz.exe, razuvizw.exe, the setup's
# uninstaller and the setup; without it the release says it is unsigned:
#   --sign-cert CERT.pem --sign-key KEY.pem [--timestamp-url URL]
# The update feed: a release needs both --download-base URL (the feed is
# URL/update.json, built into every program as RAZUVIZ_UPDATE_FEED) and
#   --update-key KEY   a minisign secret key file (minisign -G); its public key
#                      (minisign -R) is built into every program as RAZUVIZ_UPDATE_KEY,
#                      and update.json is signed with it (minisign -S, trusted comment
#                      "razuviz <version> update feed"; the same bytes every time). When
#                      the key has a password, minisign asks for it itself, on the
#                      terminal or standard input, once for -R and once for -S: it is
#                      never on a command line.
# A test build without --update-key makes a throwaway key without a password in
# RELEASE_BUILD_ROOT/update-key/ (kept with RELEASE_REUSE_BUILDS) and says so.
#   --test-version X.Y.Z   a test build only: builds as version X.Y.Z
#                      (RAZUVIZ_VERSION_OVERRIDE) and names the files after it, so
#                      the agents' update from one build to a newer one can be tested
# Env: RELEASE_BUILD_ROOT  build folders (default <project>/build-release; made afresh)
#      RELEASE_REUSE_BUILDS 1: keep RELEASE_BUILD_ROOT's build folders, rebuild only what
#                          changed (for tests of the packaging, not of the compiler)
#      DIST_DIR            (default <project>/dist; made afresh)
#      RELEASE_ALLOW_DIRTY 1: build the working tree as it is (scripts/test.sh checks
#                          the packages so; never for a release)
#      DEPS_PREFIX         the Windows libraries (default ~/.cache/razuviz/win64-deps;
#                          built once by scripts/build-win-deps.sh)
#      LINUX_DEPS_PREFIX   the static Linux libcurl and OpenSSL (default
#                          ~/.cache/razuviz/linux-x86_64-deps; built once by
#                          scripts/build-linux-deps.sh)
#      ADD_DEB_SRC         (default 1) as for the build scripts: the deb-src entries the
#                          sources and the version check need, and apt-get update
# Before it builds, it prints every library linked statically (the tarball's: curl,
# OpenSSL, nghttp2, zlib, SQLite, libsodium; Windows': curl, nghttp2, zlib, SQLite,
# libsodium), the version built and the newest the archive offers in the suites it comes from
# (scripts/deps-versions.sh); a release stops when one is older, a test build says so.
# Needs (Debian 12): what scripts/install-deps.sh --windows installs.
set -euo pipefail
PROJ=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$PROJ"
# Absolute: makensis reads and writes relative to the script's folder.
BUILD_ROOT=$(realpath -m "${RELEASE_BUILD_ROOT:-$PROJ/build-release}")
DIST=$(realpath -m "${DIST_DIR:-$PROJ/dist}")
CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/razuviz
DEPS=${DEPS_PREFIX:-$CACHE/win64-deps}
LINUX_DEPS=${LINUX_DEPS_PREFIX:-$CACHE/linux-x86_64-deps}

usage() {
  echo "usage: release.sh --endpoint https://<host>/<path> [OPTIONS] [--dry-run]" >&2
  echo "       release.sh --test-build [--endpoint URL] [OPTIONS] [--dry-run]" >&2
  echo "OPTIONS: --download-base URL --update-key KEY (both needed for a release; KEY a minisign" >&2
  echo "         secret key file), --sign-cert CERT.pem --sign-key KEY.pem [--timestamp-url URL]," >&2
  echo "         --test-version X.Y.Z (with --test-build only: builds as that version)" >&2
  exit 2
}
endpoint="" test_build=0 dry_run=0 download_base="" sign_cert="" sign_key="" timestamp_url=""
update_key="" test_version=""
while (($#)); do
  case $1 in
    --endpoint|--download-base|--sign-cert|--sign-key|--timestamp-url|--update-key|--test-version)
      (($# >= 2)) || usage
      name=${1#--}; printf -v "${name//-/_}" '%s' "$2"; shift ;;
    --endpoint=*|--download-base=*|--sign-cert=*|--sign-key=*|--timestamp-url=*|--update-key=*|--test-version=*)
      name=${1%%=*}; name=${name#--}; printf -v "${name//-/_}" '%s' "${1#*=}" ;;
    --test-build) test_build=1 ;;
    --dry-run) dry_run=1 ;;
    *) usage ;;
  esac
  shift
done
if [[ -n "$sign_cert" || -n "$sign_key" ]]; then
  [[ -f "$sign_cert" && -f "$sign_key" ]] ||
    { echo "release.sh: signing needs both --sign-cert and --sign-key, each a file" >&2; exit 2; }
  sign_cert=$(realpath "$sign_cert") sign_key=$(realpath "$sign_key")
fi
# The base goes into the feed's URLs and every build (a CMake setting): no query,
# fragment, space, quote, backslash or semicolon.
base_pattern="^https?://[^/?#;[:space:]\"'\\]+(/[^?#;[:space:]\"'\\]*)?$"
if [[ -n "$download_base" && ! "$download_base" =~ $base_pattern ]]; then
  echo "release.sh: --download-base $download_base: not an http(s):// address" \
       "(a host, then a path without a query, a fragment, spaces, quotes, backslashes or semicolons)" >&2
  exit 2
fi
if [[ -n "$update_key" ]]; then
  [[ -f "$update_key" ]] ||
    { echo "release.sh: --update-key $update_key: not a file (a minisign secret key, minisign -G)" >&2; exit 2; }
  update_key=$(realpath "$update_key")
fi
if [[ -n "$test_version" ]]; then
  if [[ $test_build != 1 ]]; then
    echo "release.sh: --test-version is for a test build only (--test-build): a release is" \
         "the version of project() in CMakeLists.txt" >&2
    exit 2
  fi
  [[ "$test_version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] ||
    { echo "release.sh: --test-version $test_version: not a version X.Y.Z" >&2; exit 2; }
fi
# The oldest razuviz that may update from this release's feed: for a later
# change of format, which raises it.
update_minimum_version=0.1.0

# "release <host>", "test <why not>" or "bad <what is wrong>" for an endpoint:
# whether it can be a release's.
classify_endpoint() {
  python3 - "$1" <<'PY'
import ipaddress, socket, sys, urllib.parse

def address(name):
    try:
        return ipaddress.ip_address(name)
    except ValueError:
        pass
    # The short and numeric IPv4 forms that getaddrinfo takes too ("127.1", "0x7f.1").
    if name and all(c in "0123456789abcdefx." for c in name):
        try:
            return ipaddress.ip_address(socket.inet_aton(name))
        except OSError:
            pass
    return None

DOCUMENTATION = [ipaddress.ip_network(n) for n in
                 ("192.0.2.0/24", "198.51.100.0/24", "203.0.113.0/24", "2001:db8::/32")]

def why_unreachable(name):
    ip = address(name)
    if ip is not None:
        if ip.version == 6 and ip.ipv4_mapped:
            ip = ip.ipv4_mapped
        if ip.is_loopback:
            return "a loopback address"
        if ip.is_unspecified:
            return "the unspecified address"
        if any(ip in net for net in DOCUMENTATION):
            return "an address reserved for documentation"
        return None
    labels = name.split(".")
    if labels[-1] == "localhost":
        return "this machine's own name"
    if labels[-1] in ("invalid", "test", "example"):
        return "under .%s, a top-level name reserved for tests" % labels[-1]
    if ".".join(labels[-2:]) in ("example.com", "example.net", "example.org"):
        return "a name reserved for examples"
    return None

url = sys.argv[1]
try:
    parts = urllib.parse.urlsplit(url)
    host = parts.hostname
    parts.port
except ValueError as e:
    print("bad it is not a URL (%s)" % e)
    sys.exit()
if parts.scheme not in ("http", "https") or not host:
    print("bad it is not an https:// address with a host")
    sys.exit()
name = host.rstrip(".")
why = why_unreachable(name)
if why:
    print("test %s is %s, which no player reaches as the scoring service" % (host, why))
elif parts.scheme != "https":
    print("test http:// would send the runs unencrypted")
else:
    print("release %s" % host)
PY
}

version=$(sed -n 's/^project(razuviz VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || { echo "release.sh: no project(razuviz VERSION ...) in CMakeLists.txt" >&2; exit 1; }
[[ -n "$test_version" ]] && version=$test_version
if [[ -z "$endpoint" ]]; then
  if [[ $test_build != 1 ]]; then
    echo "release.sh: a release needs the scoring service's endpoint:" \
         "--endpoint https://<host>/<path> (or --test-build for a build that is not for players)" >&2
    exit 2
  fi
  endpoint=$(sed -n 's/^set(RAZUVIZ_DEFAULT_ENDPOINT "\([^"]*\)"$/\1/p' CMakeLists.txt)
fi
read -r verdict detail <<< "$(classify_endpoint "$endpoint")"
case $verdict in
  release) ;;
  test)
    if [[ $test_build != 1 ]]; then
      echo "release.sh: refusing to make a release for $endpoint: $detail. Give the" \
           "service's https:// address with --endpoint, or --test-build for a build that is" \
           "not for players" >&2
      exit 2
    fi ;;
  *) echo "release.sh: --endpoint $endpoint: $detail" >&2; exit 2 ;;
esac
if [[ $test_build != 1 ]]; then
  if [[ -z "$download_base" ]]; then
    echo "release.sh: a release needs --download-base URL, where the downloads will lie: the" \
         "agents check the update feed URL/update.json (or --test-build for a build that is" \
         "not for players)" >&2
    exit 2
  fi
  if [[ -z "$update_key" ]]; then
    echo "release.sh: a release needs --update-key KEY, the minisign secret key that signs" \
         "the update feed; its public key is built into the agents (or --test-build for a" \
         "build that is not for players)" >&2
    exit 2
  fi
fi

# The names a test build gives its files; a release's are the plain version.
tag=$version deb_version=$version
if [[ $test_build == 1 ]]; then tag=$version-testbuild deb_version=$version~testbuild; fi
zip=razuviz-$tag-win64.zip
setup=razuviz-$tag-setup.exe
deb=razuviz_${deb_version}_amd64.deb
tarball=razuviz-$tag-linux-x86_64.tar.gz
kind="a release"; [[ $test_build == 1 ]] && kind="a test build"
echo "release.sh: $kind of razuviz $version for $endpoint: $zip $setup $deb $tarball" >&2
[[ $dry_run == 1 ]] && exit 0

if [[ "${RELEASE_ALLOW_DIRTY:-}" != 1 && -n "$(git status --porcelain --untracked-files=normal)" ]]; then
  echo "release.sh: the tree has uncommitted changes; commit or stash them first:" >&2
  git status --short >&2
  exit 1
fi
if [[ ! -f packaging/linux/install.sh ]]; then
  echo "release.sh: packaging/linux/install.sh is missing; the Linux tarball installs" \
       "razuviz with it and cannot be made without it" >&2
  exit 1
fi
echo "razuviz $version from $(git rev-parse --short HEAD)" >&2

# The same bytes from every clone and at every time: the commit's time in
# every file, UTC for the zip's times, one umask, one collation.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
[[ "${RELEASE_REUSE_BUILDS:-}" == 1 ]] || rm -rf "$BUILD_ROOT"
rm -rf "$DIST"
mkdir -p "$DIST" "$BUILD_ROOT"

# The update feed's key: the release's, or a test build's throwaway one. Its
# public half, built into every program, comes from the secret key itself, so the
# two cannot disagree; minisign asks for the key's password, if it has one.
command -v minisign >/dev/null ||
  { echo "release.sh: minisign is missing (scripts/install-deps.sh installs it): it signs the update feed" >&2; exit 1; }
if [[ -z "$update_key" ]]; then
  update_key=$BUILD_ROOT/update-key/razuviz.key
  if [[ ! -f "$update_key" ]]; then
    mkdir -p "$BUILD_ROOT/update-key"
    minisign -G -W -p "$BUILD_ROOT/update-key/razuviz.pub" -s "$update_key" >/dev/null
  fi
  chmod 600 "$update_key"
  echo "release.sh: a test build: the update feed is signed with a throwaway key, $update_key" >&2
fi
rm -f "$BUILD_ROOT/update-key.pub"
minisign -R -s "$update_key" -p "$BUILD_ROOT/update-key.pub" >&2 ||
  { echo "release.sh: --update-key $update_key: minisign could not read it (above)" >&2; exit 2; }
update_public_key=$(sed -n 's/^\(RW[A-Za-z0-9+/=]*\)$/\1/p' "$BUILD_ROOT/update-key.pub")
[[ -n "$update_public_key" ]] || { echo "release.sh: no public key in $BUILD_ROOT/update-key.pub" >&2; exit 1; }
update_feed=(-URAZUVIZ_UPDATE_FEED)  # a test build without --download-base: the placeholder
[[ -n "$download_base" ]] && update_feed=(-DRAZUVIZ_UPDATE_FEED="${download_base%/}/update.json")
# Every build the same endpoint, update feed and key, version, release or test
# build, warnings as errors, and no path of this clone or its build folders in the
# programs.
prefix_map="-ffile-prefix-map=$PROJ=. -ffile-prefix-map=$BUILD_ROOT=build"
common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZUVIZ_TESTS=OFF -DRAZUVIZ_WERROR=ON
        -DRAZUVIZ_DEFAULT_ENDPOINT="$endpoint" -DRAZUVIZ_TEST_BUILD="$test_build"
        "${update_feed[@]}" -DRAZUVIZ_UPDATE_KEY="$update_public_key"
        -DRAZUVIZ_VERSION_OVERRIDE="$test_version"
        -DCMAKE_C_FLAGS="$prefix_map" -DCMAKE_CXX_FLAGS="$prefix_map")

# Signing: one script for the programs here and for makensis' uninstaller and setup.
sign_script=""
if [[ -n "$sign_cert" ]]; then
  sign_script=$BUILD_ROOT/sign.sh
  cat > "$sign_script" <<SIGN
#!/bin/sh
# Signs a Windows program in place (release.sh writes this file).
set -e
osslsigncode sign -h sha256 -n razuviz -certs '$sign_cert' -key '$sign_key' \\
  ${timestamp_url:+-ts '$timestamp_url'} -in "\$1" -out "\$1.signed" >/dev/null
mv "\$1.signed" "\$1"
SIGN
fi

# The static libraries, built once into their prefixes (a cache), and the check that
# each is the newest the archive offers: a release links none that is behind.
ADD_DEB_SRC=${ADD_DEB_SRC:-1} scripts/build-linux-deps.sh "$LINUX_DEPS" >&2
ADD_DEB_SRC=${ADD_DEB_SRC:-1} scripts/build-win-deps.sh "$DEPS" >&2
if ! { ADD_DEB_SRC=${ADD_DEB_SRC:-1} scripts/build-linux-deps.sh --versions "$LINUX_DEPS" &&
       ADD_DEB_SRC=${ADD_DEB_SRC:-1} scripts/build-win-deps.sh --versions "$DEPS"; } > "$BUILD_ROOT/deps-versions.txt"; then
  if [[ $test_build != 1 ]]; then
    echo "release.sh: refusing to make a release: the versions the archive offers could not be read (above)" >&2
    exit 1
  fi
  echo "release.sh: a test build goes on without the archive's versions" >&2
fi
# shellcheck source-path=SCRIPTDIR source=deps-versions.sh
. scripts/deps-versions.sh
echo "release.sh: the libraries linked statically, as built and as the archive offers them:" >&2
if ! deps_versions_check < "$BUILD_ROOT/deps-versions.txt" >&2; then
  if [[ $test_build != 1 ]]; then
    echo "release.sh: refusing to make a release: a library it links statically is older than" \
         "the archive's newest (above; RELEASING.md says how to move it on)" >&2
    exit 1
  fi
  echo "release.sh: a test build goes on with a library older than the archive's newest" >&2
fi

# Linux: the .deb from CPack, with Debian's shared libcurl; its times and
# Installed-Size made the same everywhere.
cmake -S . -B "$BUILD_ROOT/linux" "${common[@]}" >/dev/null
cmake --build "$BUILD_ROOT/linux"
(cd "$BUILD_ROOT/linux" && cpack -G DEB >/dev/null)
cp "$BUILD_ROOT/linux/$deb" "$DIST/"
packaging/release/normalize-deb.sh "$DIST/$deb"

# Linux: the tarball of what the static build installs, with a razuviz that
# needs only glibc.
cmake -S . -B "$BUILD_ROOT/static" "${common[@]}" -DRAZUVIZ_LINUX_DEPS_PREFIX="$LINUX_DEPS" >/dev/null
cmake --build "$BUILD_ROOT/static"
folder=${tarball%.tar.gz}
rm -rf "$BUILD_ROOT/tarball"
cmake --install "$BUILD_ROOT/static" --prefix "$BUILD_ROOT/tarball/$folder" --strip >/dev/null
python3 packaging/release/archive.py tgz "$DIST/$tarball" "$BUILD_ROOT/tarball/$folder"

# Windows: cross-built; the zip and the setup of the same (signed) programs.
cmake -S . -B "$BUILD_ROOT/win" "${common[@]}" -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
  -DCMAKE_TOOLCHAIN_FILE="$PROJ/cmake/toolchain-mingw64.cmake" -DWIN_DEPS_PREFIX="$DEPS" >/dev/null
cmake --build "$BUILD_ROOT/win"
packaging/windows/stage.sh "$BUILD_ROOT/win" "$BUILD_ROOT/stage" "$sign_script"
python3 packaging/release/archive.py zip "$DIST/$zip" "$BUILD_ROOT/stage/zip"
nsis=(-V2 -DVERSION="$version" -DSTAGE="$BUILD_ROOT/stage/setup" -DOUTFILE="$DIST/$setup")
[[ $test_build == 1 ]] && nsis+=(-DTEST_BUILD)
[[ -n "$sign_script" ]] && nsis+=("-DSIGN_COMMAND=sh \"$sign_script\" \"%1\"")
makensis "${nsis[@]}" packaging/windows/razuviz.nsi >&2

(cd "$DIST" && sha256sum "$zip" "$setup" "$deb" "$tarball" > SHA256SUMS)
if [[ -n "$download_base" ]]; then
  python3 packaging/windows/manifests.py --version "$tag" --setup "$DIST/$setup" --zip "$DIST/$zip" \
    --download-base "$download_base" --out "$DIST/manifests"
  echo "release.sh: manifests for $download_base in $DIST/manifests" >&2
  # The feed over the four downloads, signed. Ed25519 signs deterministically:
  # the same feed, the same signature.
  python3 packaging/release/update_feed.py --version "$version" \
    --minimum-version "$update_minimum_version" --download-base "$download_base" \
    --setup "$DIST/$setup" --zip "$DIST/$zip" --tarball "$DIST/$tarball" --deb "$DIST/$deb" \
    --out "$DIST/update.json"
  minisign -S -s "$update_key" -m "$DIST/update.json" -t "razuviz $version update feed" >&2
  echo "release.sh: the update feed ${download_base%/}/update.json in $DIST/update.json," \
       "signed: update.json.minisig" >&2
fi
echo "release.sh: made $kind for $endpoint" >&2
if [[ -z "$sign_script" ]]; then
  echo "release.sh: the Windows programs and the setup are NOT signed (no --sign-cert):" \
       "SmartScreen warns players of an unknown publisher" >&2
fi
(cd "$DIST" && ls -l && cat SHA256SUMS) >&2
