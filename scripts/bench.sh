#!/usr/bin/env bash
# Benchmarks (not part of the test suite): razuviz against references measured
# side by side in the same run, each row repeated (--rounds, default 5), a table
# of min/median/max ratios at the end. See scripts/bench_razuviz.py for the rows.
#
# Usage: scripts/bench.sh [--baseline REF] [--rounds N] [--only ROWS] [--record-runs N]
#   --baseline REF  the commit whose build the first-pass row compares with
#                   (default bc5dd3c); it is built from `git archive` in a
#                   scratch folder under ${TMPDIR:-/tmp}, kept for the next run.
# RAZUVIZ_BIN=<path> measures another build than build/razuviz.
set -euo pipefail
cd "$(dirname "$0")/.."

baseline=bc5dd3c
args=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --baseline) baseline=$2; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

bash scripts/install-deps.sh

build_type_of() { grep -s '^CMAKE_BUILD_TYPE:STRING=' "$1/CMakeCache.txt" | cut -d= -f2; }

bin=${RAZUVIZ_BIN:-$PWD/build/razuviz}
if [[ -z ${RAZUVIZ_BIN:-} ]]; then
  if [[ ! -f build/CMakeCache.txt ]]; then
    cmake --preset linux >/dev/null
  fi
  cmake --build build --target razuviz >/dev/null
fi
type=$(build_type_of "$(dirname "$bin")")
[[ $type == Debug ]] && echo "note: $bin is a Debug build; the figures will be pessimistic" >&2

# The baseline, built like the preset builds (RelWithDebInfo) from a clean tree of that commit.
sha=$(git rev-parse --verify "$baseline^{commit}")
scratch=${TMPDIR:-/tmp}/razuviz-bench-baseline-$sha
if [[ ! -x $scratch/build/razuviz ]]; then
  echo "building the baseline $baseline ($sha) in $scratch" >&2
  rm -rf "$scratch"
  mkdir -p "$scratch/src"
  git archive "$sha" | tar -x -C "$scratch/src"
  cmake -S "$scratch/src" -B "$scratch/build" -G Ninja -DCMAKE_BUILD_TYPE="${type:-RelWithDebInfo}" \
    -DRAZUVIZ_TESTS=OFF >/dev/null
  cmake --build "$scratch/build" --target razuviz >/dev/null
fi

# The floor of rows j to l.
mkdir -p build
walk_stat=$PWD/build/bench-walk-stat
cc -O2 -Wall -Werror -o "$walk_stat" scripts/walk_stat.c

echo "razuviz:  $bin ($(git describe --always --dirty), ${type:-unknown build type})"
echo "baseline: $scratch/build/razuviz ($baseline = ${sha:0:12})"
echo "machine:  $(nproc) CPU(s), $(uname -sr), load average $(cut -d' ' -f1-3 /proc/loadavg)"
exec /usr/bin/python3 scripts/bench_razuviz.py "$bin" --baseline "$scratch/build/razuviz" \
  --walk-stat "$walk_stat" "${args[@]}"
