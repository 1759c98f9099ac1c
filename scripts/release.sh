#!/usr/bin/env bash
# Makes the downloads from a clean tree, into dist/:
#   razuviz-<version>-win64.zip   razuviz.exe, razuvizw.exe, README.txt (the
#                                 players' part of README.md), LICENSE,
#                                 THIRD_PARTY_NOTICES.md
#   razuviz_<version>_amd64.deb   /usr/bin/razuviz, its man page, the systemd
#                                 user unit razuviz.service
#   SHA256SUMS                    over both (sha256sum -c SHA256SUMS)
# The version is project(VERSION) in CMakeLists.txt. Uncommitted changes stop
# it: a release is made from what is committed.
#   scripts/release.sh
# Env: RELEASE_BUILD_ROOT  build folders (default <project>/build-release; made afresh)
#      DIST_DIR            (default <project>/dist; made afresh)
#      RELEASE_ALLOW_DIRTY 1: build the working tree as it is (scripts/test.sh checks
#                          the packages so; never for a release)
#      DEPS_PREFIX         the Windows libraries (default ~/.cache/razuviz/win64-deps;
#                          built once by scripts/build-win-deps.sh)
# Needs (Debian 12): what scripts/install-deps.sh --windows installs, and dpkg-dev.
set -euo pipefail
PROJ=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$PROJ"
BUILD_ROOT=${RELEASE_BUILD_ROOT:-$PROJ/build-release}
DIST=${DIST_DIR:-$PROJ/dist}
DEPS=${DEPS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/razuviz/win64-deps}

if [[ "${RELEASE_ALLOW_DIRTY:-}" != 1 && -n "$(git status --porcelain --untracked-files=normal)" ]]; then
  echo "release.sh: the tree has uncommitted changes; commit or stash them first:" >&2
  git status --short >&2
  exit 1
fi
version=$(sed -n 's/^project(razuviz VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
[[ -n "$version" ]] || { echo "release.sh: no project(razuviz VERSION ...) in CMakeLists.txt" >&2; exit 1; }
echo "razuviz $version from $(git rev-parse --short HEAD)" >&2

rm -rf "$BUILD_ROOT" "$DIST"
mkdir -p "$DIST"

# Linux: Release build, the .deb from CPack.
cmake -S . -B "$BUILD_ROOT/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRAZUVIZ_TESTS=OFF \
  -DRAZUVIZ_WERROR=ON >/dev/null
cmake --build "$BUILD_ROOT/linux"
(cd "$BUILD_ROOT/linux" && cpack -G DEB >/dev/null)
cp "$BUILD_ROOT/linux/razuviz_${version}_amd64.deb" "$DIST/"

# Windows: cross-built, the zip from CPack.
ADD_DEB_SRC=${ADD_DEB_SRC:-1} scripts/build-win-deps.sh "$DEPS" >&2
cmake -S . -B "$BUILD_ROOT/win" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PROJ/cmake/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DWIN_DEPS_PREFIX="$DEPS" -DRAZUVIZ_TESTS=OFF -DRAZUVIZ_WERROR=ON \
  >/dev/null
cmake --build "$BUILD_ROOT/win"
(cd "$BUILD_ROOT/win" && cpack -G ZIP >/dev/null)
cp "$BUILD_ROOT/win/razuviz-${version}-win64.zip" "$DIST/"

(cd "$DIST" && sha256sum "razuviz-${version}-win64.zip" "razuviz_${version}_amd64.deb" > SHA256SUMS)
echo "release.sh: made" >&2
(cd "$DIST" && ls -l && cat SHA256SUMS) >&2
