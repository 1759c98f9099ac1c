#!/usr/bin/env bash
# Builds the fuzz preset (build-fuzz/, clang, libFuzzer with ASan and UBSan)
# and runs each fuzz target for the given number of seconds, starting from a
# scratch copy of its seed corpus so the committed corpora do not grow.
# Prints each target's executions; fails if any target finds a crash, a leak,
# a timeout or a broken property. What it found is kept under
# build-fuzz/findings/<name>/.
# Usage: scripts/fuzz.sh <seconds> [names...]   (no names: every target)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || ! "$1" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh <seconds> [names...]" >&2
  exit 2
fi
seconds=$1
shift

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null

if [[ $# -gt 0 ]]; then
  names=("$@")
else
  mapfile -t names < build-fuzz/fuzzers.txt
fi

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

failed=()
for name in "${names[@]}"; do
  binary=build-fuzz/tests/fuzz/${name}_fuzzer
  if [[ ! -x $binary ]]; then
    echo "$name: no such fuzz target ($binary)" >&2
    failed+=("$name")
    continue
  fi
  mkdir -p "$scratch/$name" "build-fuzz/findings/$name"
  cp -r "tests/fuzz/corpus/$name/." "$scratch/$name/"
  log=build-fuzz/findings/$name/last-run.log
  status=0
  # -timeout: an input that takes this long is a finding (a hang), not a slow case.
  "$binary" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/findings/$name/" "$scratch/$name" >"$log" 2>&1 || status=$?
  executions=$(awk '/stat::number_of_executed_units:/ {print $2}' "$log")
  echo "$name: ${executions:-?} executions in ${seconds} s"
  if [[ $status -ne 0 ]]; then
    echo "$name: FOUND a failing input (exit status $status); see $log" >&2
    grep -E "^==[0-9]+==ERROR|SUMMARY|Test unit written to" "$log" >&2 || tail -n 20 "$log" >&2
    failed+=("$name")
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi
