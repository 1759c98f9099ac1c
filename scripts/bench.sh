#!/usr/bin/env bash
# Benchmarks (not part of the test suite): an idle pass over 100,000 finished
# run files against find, a 40 MiB upload (peak memory; wall time against curl -T), and the CPU used
# between watch passes. Builds an optimised razuviz in build/ if there is none;
# RAZUVIZ_BIN=<path> measures another build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

bin=${RAZUVIZ_BIN:-$PWD/build/razuviz}
if [[ ! -x $bin ]]; then
  if [[ ! -f build/CMakeCache.txt ]]; then
    cmake --preset linux >/dev/null 2>&1 || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build --target razuviz
  bin=$PWD/build/razuviz
fi
if grep -q '^CMAKE_BUILD_TYPE:STRING=Debug' "$(dirname "$bin")/CMakeCache.txt" 2>/dev/null; then
  echo "note: $bin is a Debug build; the figures will be pessimistic" >&2
fi

echo "razuviz: $bin"
echo "machine: $(nproc) CPU(s), $(uname -sr)"
exec /usr/bin/python3 scripts/bench_razuviz.py "$bin" "$@"
