#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds razuviz for Linux and
# runs its unit and end-to-end tests, then cross-builds razuviz.exe and runs
# the same tests under wine. RAZUVIZ_SKIP_WINDOWS=1 leaves the Windows half out.
set -euo pipefail
cd "$(dirname "$0")/.."

windows=1
[[ "${RAZUVIZ_SKIP_WINDOWS:-}" == 1 ]] && windows=0

if [[ $windows == 1 ]]; then scripts/install-deps.sh --windows; else scripts/install-deps.sh; fi

t0=$(date +%s)
cmake --preset linux >/dev/null
cmake --build --preset linux
ctest --preset linux
echo "TIME linux build+tests $(( $(date +%s) - t0 )) s" >&2

if [[ $windows == 1 ]]; then
  bash scripts/ci-windows.sh
fi
