#!/bin/bash
# shellcheck source-path=SCRIPTDIR
# The library prefix of build-win-deps.sh and build-linux-deps.sh under concurrent jobs:
# scripts/deps-prefix.sh's lock, fresh scratch folder and swap, driven by a small build
# whose step writes a few files slowly (the real one takes minutes).
#
# Usage: tests/deps_prefix_test.sh   (needs flock, python3 or $PYTHON; cmake and ninja
#        for one case)
# Every job runs under `timeout`, so the test ends within about a minute whatever breaks.
set -euo pipefail

HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
SELF=$HERE/$(basename "${BASH_SOURCE[0]}")
LIB=$HERE/../scripts/deps-prefix.sh
FILES=(a b c d e)

# ---- one job: the shape of build-*-deps.sh, with a build of five slow files ---------
# job GEN [fail]: builds generation GEN of $P unless its stamp says GEN already; with
# "fail" it stops with an error after two files. Each build appends GEN to $T/builds.
# shellcheck disable=SC2153  # WORK and STAGE: set by prefix_begin
job() {
  local gen=$1 mode=${2:-} f
  # shellcheck source=../scripts/deps-prefix.sh
  . "$LIB"
  prefix_lock "$P"
  if prefix_current "$P" "gen=$gen"; then echo "job $gen: stamp matches" >&2; exit 0; fi
  prefix_begin "$P"
  echo "$gen" >> "$T/builds"
  echo "$WORK" > "$T/work-$gen"
  # The configure step of the real build: a CMake cache in the scratch folder.
  if [ -n "${TINY_CMAKE:-}" ]; then
    cmake -S "$TINY_CMAKE" -B "$WORK/b-curl" -G Ninja > "$WORK/curl-cfg.log"
  fi
  for f in "${FILES[@]}"; do
    echo "$gen" > "$STAGE/$gen-$f"
    echo "wrote $f" >> "$WORK/build.log"
    if [ "$mode" = fail ] && [ "$f" = b ]; then echo "step b failed" >> "$WORK/build.log"; exit 3; fi
    sleep "${STEP_SECONDS:-0.2}"
  done
  prefix_publish "$P" "gen=$gen"
}
if [ "${1:-}" = --job ]; then shift; job "$@"; exit; fi

# ---- the driver ------------------------------------------------------------------
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
export T P=$T/cache/prefix
failures=0 case_failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# pass WHAT: "ok: WHAT" if no check failed since the last pass.
pass() {
  if ((failures == case_failures)); then echo "ok: $*"; else echo "not ok: $*"; fi
  case_failures=$failures
}

JOB=(timeout 60 bash "$SELF" --job)

# The names in $P, or "missing".
listing() {
  if [ -d "$P" ]; then find "$P" -mindepth 1 -printf '%f\n' | LC_ALL=C sort | xargs; else echo missing; fi
}
generation_listing() {
  local f names=.stamp
  for f in "${FILES[@]}"; do names+=" $1-$f"; done
  echo "$names"
}

# wait_for COND...: until COND holds, 10 s at most.
wait_for() {
  local i
  for ((i = 0; i < 200; i++)); do "$@" && return 0; sleep 0.05; done
  return 1
}
building() { [ -n "$(compgen -G "$P.new.*")" ]; }

# A reader that lists $P every few milliseconds and counts what it saw: the old
# generation, the new one, no prefix, or anything else (a prefix caught half-written).
# A sample whose folder stopped being $P while it was read (a swap in between) proves
# nothing either way and is skipped. It makes $T/ready after its first sample, and
# takes a last one once $T/stop exists (or after 20 s).
reader() {
  timeout 30 "${PYTHON:-python3}" - "$P" "$T" "$1" "$2" <<'EOF'
import os, sys, time
prefix, tmp, old, new = sys.argv[1:5]
want = {g: sorted(['.stamp'] + [f'{g}-{f}' for f in 'abcde']) for g in (old, new)}
seen = {'old': 0, 'new': 0, 'missing': 0, 'skipped': 0, 'partial': 0}

def sample():
    try:
        fd = os.open(prefix, os.O_RDONLY | os.O_DIRECTORY)
    except FileNotFoundError:
        return 'missing'
    try:
        names = sorted(os.listdir(fd))
        contents = {}
        for n in names:
            with open(n, opener=lambda p, fl: os.open(p, fl, dir_fd=fd)) as f:
                contents[n] = f.read().strip()
        inode = os.fstat(fd).st_ino
    except FileNotFoundError:
        return 'skipped'
    finally:
        os.close(fd)
    try:
        if os.stat(prefix).st_ino != inode:
            return 'skipped'
    except FileNotFoundError:
        return 'skipped'
    for gen, names_wanted in want.items():
        if names == names_wanted and contents['.stamp'] == f'gen={gen}' and all(
                v == gen for n, v in contents.items() if n != '.stamp'):
            return 'old' if gen == old else 'new'
    if seen['partial'] < 3:
        print('half-written prefix:', names, file=sys.stderr)
    return 'partial'

deadline = time.monotonic() + 20
while True:
    stopping = os.path.exists(os.path.join(tmp, 'stop')) or time.monotonic() > deadline
    seen[sample()] += 1
    open(os.path.join(tmp, 'ready'), 'a').close()
    if stopping:
        break
    time.sleep(0.003)
print(' '.join(f'{k}={v}' for k, v in seen.items()))
EOF
}
count() { sed -n "s/.*\\b$1=\\([0-9]*\\).*/\\1/p" <<<"$2"; }

# ---- 1: a second job waits, then finds the stamp matching ------------------------
: > "$T/builds"
STEP_SECONDS=0.3 "${JOB[@]}" g1 2>"$T/first.err" & first=$!
wait_for building || fail "the first job never started building"
t0=$SECONDS
"${JOB[@]}" g1 2>"$T/second.err" || fail "the second job failed: $(cat "$T/second.err")"
waited=$((SECONDS - t0))
wait "$first" || fail "the first job failed: $(cat "$T/first.err")"
grep -q "waiting for another build of $P" "$T/second.err" || fail "the second job did not say it waits"
grep -q "job g1: stamp matches" "$T/second.err" || fail "the second job did not find the stamp"
[ "$(xargs < "$T/builds")" = g1 ] || fail "builds run: $(xargs < "$T/builds"), not one"
[ "$(listing)" = "$(generation_listing g1)" ] || fail "the prefix holds: $(listing)"
[ -z "$(compgen -G "$P.new.*")" ] || fail "a staging folder is left: $(compgen -G "$P.new.*")"
[ ! -e "$(cat "$T/work-g1")" ] || fail "the scratch folder is left: $(cat "$T/work-g1")"
pass "a second job waited ${waited} s for the first, then found the stamp matching; one build ran"

# ---- 2: a job that waits longer than DEPS_LOCK_WAIT gives up, with a message -----
STEP_SECONDS=0.6 "${JOB[@]}" g2 2>"$T/slow.err" & slow=$!
wait_for building || fail "the slow job never started building"
if DEPS_LOCK_WAIT=1 "${JOB[@]}" g2 2>"$T/impatient.err"; then fail "the impatient job did not give up"; fi
grep -q "gave up after 1 s" "$T/impatient.err" || fail "no message: $(cat "$T/impatient.err")"
wait "$slow" || fail "the slow job failed: $(cat "$T/slow.err")"
[ "$(listing)" = "$(generation_listing g2)" ] || fail "the prefix holds: $(listing)"
pass "a job that waited past DEPS_LOCK_WAIT gave up: $(grep -o 'gave up.*' "$T/impatient.err")"

# ---- 3: a reader never sees the prefix half-written ------------------------------
rm -f "$T/ready" "$T/stop"
reader g2 g3 > "$T/reader.out" 2>"$T/reader.err" & watcher=$!
wait_for test -e "$T/ready" || fail "the reader did not start"
STEP_SECONDS=0.2 "${JOB[@]}" g3 2>"$T/g3.err" || fail "the g3 job failed: $(cat "$T/g3.err")"
touch "$T/stop"; wait "$watcher" || true
seen=$(cat "$T/reader.out")
if [ "$(count partial "$seen")" != 0 ] || [ "$(count old "$seen")" = 0 ] || [ "$(count new "$seen")" = 0 ]; then
  fail "the reader saw: $seen $(cat "$T/reader.err")"
fi
pass "a reader saw the old prefix or the new one, never a half-written one ($seen)"

# The reader does catch a prefix written in place, as the scripts did before.
rm -f "$T/ready" "$T/stop"
reader g3 g4 > "$T/reader.out" 2>/dev/null & watcher=$!
wait_for test -e "$T/ready" || fail "the reader did not start"
rm -rf "$P"; mkdir "$P"
for f in "${FILES[@]}"; do echo g4 > "$P/g4-$f"; sleep 0.2; done; echo gen=g4 > "$P/.stamp"
touch "$T/stop"; wait "$watcher" || true
seen=$(cat "$T/reader.out")
[ "$(count partial "$seen")" -gt 0 ] || fail "the reader missed a prefix written in place: $seen"
pass "the same reader catches a prefix written in place ($seen)"

# ---- 4: a failed or killed build leaves the old prefix as it was -----------------
before=$(listing)
if "${JOB[@]}" g5 fail 2>"$T/g5.err"; then fail "the failing job succeeded"; fi
[ "$(listing)" = "$before" ] || fail "after a failed build the prefix holds: $(listing)"
grep -q "step b failed" "$T/g5.err" || fail "the failed step's log was not shown: $(cat "$T/g5.err")"
[ ! -e "$(cat "$T/work-g5")" ] || fail "the failed build's scratch folder is left"
[ -z "$(compgen -G "$P.new.*")" ] || fail "the failed build's staging folder is left"
STEP_SECONDS=1 "${JOB[@]}" g6 2>/dev/null & killed=$!
wait_for building || fail "the g6 job never started building"
sleep 0.3; kill -TERM "$killed"; wait "$killed" || true
[ "$(listing)" = "$before" ] || fail "after a killed build the prefix holds: $(listing)"
[ -z "$(compgen -G "$P.new.*")" ] || fail "the killed build's staging folder is left"
pass "a failed build (showing its log) and a killed one left the prefix as it was: $before"

# ---- 5: folders of earlier builds are never read ---------------------------------
if command -v cmake >/dev/null && command -v ninja >/dev/null; then
  # The scratch folder of the old scripts, its CMake cache naming the toolchain file of a
  # checkout since deleted; and a killed build's staging folder.
  mkdir -p "$P.work/b-curl" "$P.new.Zz9Yy8/lib" "$T/tiny"
  printf 'CMAKE_TOOLCHAIN_FILE:FILEPATH=%s\nCMAKE_HOME_DIRECTORY:INTERNAL=%s\n' \
    "$T/gone/cmake/toolchain-mingw64.cmake" "$T/gone" > "$P.work/b-curl/CMakeCache.txt"
  printf 'cmake_minimum_required(VERSION 3.20)\nproject(tiny NONE)\n' > "$T/tiny/CMakeLists.txt"
  TINY_CMAKE=$T/tiny "${JOB[@]}" g7 2>"$T/g7.err" || fail "the build beside stale folders failed: $(cat "$T/g7.err")"
  [ "$(listing)" = "$(generation_listing g7)" ] || fail "the prefix holds: $(listing)"
  [ ! -e "$P.new.Zz9Yy8" ] || fail "the killed build's staging folder is still there"
  [ -f "$P.work/b-curl/CMakeCache.txt" ] || fail "a folder this build did not make was removed"
  pass "a build beside a stale CMake cache and a killed build's staging folder configured afresh"
else
  echo "skipped: no cmake/ninja for the stale CMake cache case"
fi

# ---- 6: KEEP_WORK=1 keeps the scratch folder -------------------------------------
KEEP_WORK=1 "${JOB[@]}" g8 2>"$T/g8.err" || fail "the g8 job failed"
work=$(cat "$T/work-g8")
[ -f "$work/build.log" ] || fail "KEEP_WORK=1 did not keep $work"
grep -q "scratch folder kept: $work" "$T/g8.err" || fail "KEEP_WORK=1 did not say where"
pass "KEEP_WORK=1 kept the scratch folder $(basename "$work")"

if ((failures)); then echo "$failures check(s) failed" >&2; exit 1; fi
echo "all passed"
