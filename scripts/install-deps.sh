#!/usr/bin/env bash
# Installs what building and testing razuviz needs on Debian 12, and nothing
# when it is all there already. Usage: scripts/install-deps.sh [--windows]
set -euo pipefail

# libnghttp2-dev, zlib1g-dev and dpkg-dev: the static preset (its libcurl and OpenSSL are
# built from Debian's source packages, libcurl against their static libraries; libssl-dev
# is libcurl4-openssl-dev's and the linux preset's). busybox: its ash,
# Alpine's shell, runs the options-file reader's tests beside dash and bash. libsqlite3-dev:
# the record of finished runs (its static library serves the static preset too); tcl: the
# tclsh that makes SQLite's one-file source for the Windows build. libsodium-dev: the update
# feed's signatures (its static library serves the static preset too); minisign: the
# release's signing of the feed, and the feeds the tests sign.
packages=(build-essential cmake ninja-build pkg-config libcurl4-openssl-dev libgtest-dev busybox
          libsqlite3-dev tcl libsodium-dev minisign
          python3 nghttp2-proxy openssl ca-certificates time
          clang-format clang-tidy clang libclang-rt-14-dev
          libssl-dev libnghttp2-dev zlib1g-dev dpkg-dev dbus python3-dbus python3-gi)
if [[ "${1:-}" == "--windows" ]]; then
  # file: CPack's .deb (dependencies from dpkg-shlibdeps); systemd:
  # systemd-analyze, which checks the user unit; xvfb: the screen the agent's
  # notification-area icon is tested on; nsis: the setup (makensis); osslsigncode:
  # its signatures; python3-yaml: the check of the winget manifests; autoconf, automake and
  # libtool: the configure of libsodium's Debian source, which has none.
  packages+=(g++-mingw-w64-x86-64-posix wine file systemd xvfb nsis osslsigncode python3-yaml
             autoconf automake libtool)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo="sudo"
echo "installing: ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
