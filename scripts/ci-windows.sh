#!/bin/bash
# Cross-builds razuviz.exe and the agent razuvizw.exe for x86-64 Windows and runs the tests
# under wine through CTest (the agent's own suite, e2e_agent, among them),
# with a TIME line per step.
#   scripts/ci-windows.sh
# Env: DEPS_PREFIX  static libcurl & co. (default ~/.cache/razuviz/win64-deps, outside the
#                   clone, so that later clones and CI runs on this machine reuse it)
#      BUILD_DIR    (default <project>/build-win)
#      BUILD_TYPE   (default Release)
#      WINEPREFIX   (default $HOME/.wine; made on first use, ~7 s)
#      ADD_DEB_SRC  1 (default): when the deps are not cached and apt has no deb-src entry,
#                   add one for the run (needs root); 0: fail instead
#      WIN_E2E      1 (default): also run the end-to-end suites under wine; 0: unit tests only
# Needs (Debian 12): g++-mingw-w64-x86-64-posix wine cmake ninja-build googletest dpkg-dev
set -euo pipefail
PROJ=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
DEPS=${DEPS_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/razuviz/win64-deps}
BUILD=${BUILD_DIR:-$PROJ/build-win}

# Headless, quiet, deterministic wine.
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all                      # also hides Debian's "wine32 is missing" hint
export WINEDLLOVERRIDES="mscoree,mshtml="  # never offer to install Mono or Gecko
export LANG=C.UTF-8 LC_ALL=C.UTF-8         # non-ASCII arguments reach the program only so
export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}

# Times a step and passes its exit status on (a failing step must fail the run).
t() {
  local name=$1; shift
  local t0 t1 rc=0; t0=$(date +%s.%N)
  "$@" || rc=$?
  t1=$(date +%s.%N)
  awk -v n="$name" -v a="$t0" -v b="$t1" 'BEGIN{printf "TIME %-12s %7.1f s\n", n, b-a}' >&2
  return $rc
}

export ADD_DEB_SRC=${ADD_DEB_SRC:-1}
t deps "$PROJ/scripts/build-win-deps.sh" "$DEPS"
# The mingw preset, with this run's deps, build folder and warnings as errors.
t configure cmake -S "$PROJ" --preset mingw -B "$BUILD" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
  -DWIN_DEPS_PREFIX="$DEPS" -DRAZUVIZ_WERROR="${RAZUVIZ_WERROR:-ON}"
t build cmake --build "$BUILD"
# clang-tidy over the Windows layer and its test, which the Linux build cannot check.
t tidy cmake --build "$BUILD" --target tidy
t package cpack -G ZIP --config "$BUILD/CPackConfig.cmake" -B "$BUILD/package" >/dev/null
# The zip a player downloads holds exactly these files.
zip_files() {
  local zip listed
  zip=$(ls "$BUILD"/package/razuviz-*-win64.zip)
  listed=$(python3 -c 'import sys, zipfile; print(" ".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))' "$zip")
  [ "$listed" = "LICENSE README.txt THIRD_PARTY_NOTICES.md razuviz.exe razuvizw.exe" ] ||
    { echo "ci-windows: $zip holds: $listed" >&2; return 1; }
}
t zip-files zip_files

# One wineserver for the whole run, started outside ctest: a server started inside a test
# inherits its output pipe, and ctest then waits ~3 s per test for it to go away.
# -p 900: it exits by itself 15 minutes after its last client.
wine_up() {
  mkdir -p "$WINEPREFIX"
  wineserver -w
  # First use makes or updates the prefix; let that finish (wineboot and the
  # services it starts) before any test runs.
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
  wineserver -w
  wineserver -p 900 </dev/null >/dev/null 2>&1
  wine cmd /c exit 0 </dev/null >/dev/null 2>&1
}
t wine-start wine_up
trap 'wineserver -k 2>/dev/null || true' EXIT

# The end-to-end suites run the .exe under wine against the local scoring service
# (tests/e2e/harness.py, WineTarget); WIN_E2E=0 leaves them out.
select=()
[ "${WIN_E2E:-1}" = 0 ] && select=(-LE e2e)
rc=0
# A test that fails is run once more: wine itself, rarely, fails to start a
# program (exit status 1 at once, no output). A real fault fails both times.
t ctest ctest --test-dir "$BUILD" --output-on-failure --timeout 300 "${select[@]}" \
  --repeat until-pass:2 --output-junit "$BUILD/ctest-junit.xml" || rc=$?
exit $rc
