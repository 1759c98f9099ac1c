#!/usr/bin/env bash
# The whole test suite: installs what is missing, then
#   1. Linux: builds with warnings as errors, checks formatting and clang-tidy,
#      runs the unit and end-to-end tests;
#   2. the same tests on a build with AddressSanitizer and UBSan;
#   3. the same tests on the static preset's razuviz, the Linux tarball's, which
#      needs only glibc (its libcurl built once by scripts/build-linux-deps.sh);
#   4. every fuzz target for 20 s (clang, libFuzzer);
#   5. cross-builds razuviz.exe and razuvizw.exe and runs the same tests under wine;
#   6. makes the downloads as a test build (scripts/release.sh --test-build: there
#      is no scoring service to name) and checks them (scripts/check-packages.sh:
#      the tarball's razuviz from a minimal root, the .deb installed and removed,
#      the setup under wine, the manifests, a build signed with a throwaway
#      certificate, and a second release from another clone with the same bytes).
# RAZUVIZ_SKIP_WINDOWS=1 leaves the Windows half out, RAZUVIZ_SKIP_ASAN=1 the
# sanitizer build, RAZUVIZ_SKIP_STATIC=1 the static build, RAZUVIZ_SKIP_FUZZ=1
# the fuzzing. Each step prints a TIME line.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
[[ "${RAZUVIZ_SKIP_WINDOWS:-}" == 1 ]] && windows=0

if [[ $windows == 1 ]]; then scripts/install-deps.sh --windows; else scripts/install-deps.sh; fi

step() {
  local name=$1; shift
  local t0=$SECONDS
  "$@"
  echo "TIME $name $(( SECONDS - t0 )) s" >&2
}

linux() {
  cmake --preset linux -DRAZUVIZ_WERROR=ON >/dev/null
  cmake --build --preset linux
  cmake --build --preset linux --target check_format
  cmake --build --preset linux --target tidy
  ctest --preset linux
}
step "linux build, format, tidy, tests" linux

asan() {
  cmake --preset asan -DRAZUVIZ_WERROR=ON >/dev/null
  cmake --build --preset asan
  ctest --preset asan
}
[[ "${RAZUVIZ_SKIP_ASAN:-}" == 1 ]] || step "asan build+tests" asan

static() {
  ADD_DEB_SRC=${ADD_DEB_SRC:-1} scripts/build-linux-deps.sh
  cmake --preset static -DRAZUVIZ_WERROR=ON >/dev/null
  cmake --build --preset static
  ctest --preset static
}
[[ "${RAZUVIZ_SKIP_STATIC:-}" == 1 ]] || step "static build+tests" static

[[ "${RAZUVIZ_SKIP_FUZZ:-}" == 1 ]] || step "fuzz targets, 20 s each" scripts/fuzz.sh 20

if [[ $windows == 1 ]]; then
  step "windows build+tests" bash scripts/ci-windows.sh
fi

# The downloads as a release makes them (the zip, the .deb, the tarball,
# SHA256SUMS), for the placeholder service, so as a test build; then checked as
# a player uses them.
packages() {
  RELEASE_ALLOW_DIRTY=1 bash scripts/release.sh --test-build \
    --download-base https://downloads.brindlemoor.invalid/razuviz/
  bash scripts/check-packages.sh dist --signed --update --twice
}
if [[ $windows == 1 ]]; then
  step "release packages" packages
fi
