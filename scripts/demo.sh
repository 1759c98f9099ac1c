#!/usr/bin/env bash
# The main job, end to end: builds razuviz if needed, starts the local scoring
# service on 127.0.0.1, makes a sample save folder (two accounts, a few
# profiles and runs, one run the service rejects), runs razuviz once against it
# and shows the log and what the service received. Cleans up after itself.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

bash scripts/install-deps.sh

bin=${RAZUVIZ_BIN:-$repo/build/razuviz}
if [[ ! -x $bin || -n ${RAZUVIZ_REBUILD:-} ]]; then
  echo "== building razuviz" >&2
  if [[ ! -f build/CMakeCache.txt ]]; then
    cmake --preset linux >/dev/null 2>&1 || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build --target razuviz
  bin=$repo/build/razuviz
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/razuviz-demo.XXXXXX")
service_pid=""
cleanup() {
  if [[ -n $service_pid ]]; then kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The sample save folder: <root>/steam/<steam id>/profile*/saves/history/*.run
root=$work/Brindlemoor
run_file() {  # steam id, profile, name, content
  mkdir -p "$root/steam/$1/$2/saves/history"
  printf '%s\n' "$4" >"$root/steam/$1/$2/saves/history/$3"
}
run_file 76561198000000001 profile1 2024-05-01T18-02-11.run "seed=1 floor=12 score=48211"
run_file 76561198000000001 profile1 2024-05-02T20-45-03.run "seed=7 floor=3 score=3120"
run_file 76561198000000001 profile2 2024-05-03T09-12-40.run "seed=9 floor=20 score=99999999"
run_file 76561198000000002 profile1 2024-04-28T22-10-00.run "seed=4 floor=8 score=21000"
run_file 76561198000000002 profile3 2024-04-29T23-59-59.run "seed=5 floor=9 score=25500"
mkdir -p "$root/steam/76561198000000002/profile3/saves/history/notes"   # not a run file
mkdir -p "$root/steam/not-an-account/profile1/saves/history"            # not an account

# The scoring service: stores everything but the run with the impossible score.
python=/usr/bin/python3
[[ -x $python ]] || python=python3
port_file=$work/port
"$python" tests/e2e/scoring_service.py --port-file "$port_file" --log "$work/service.log" \
  --reject 2024-05-03T09-12-40.run --serve-seconds 120 &
service_pid=$!
for _ in $(seq 100); do [[ -s $port_file ]] && break; sleep 0.05; done
[[ -s $port_file ]] || { echo "the scoring service did not start" >&2; exit 1; }
endpoint="http://127.0.0.1:$(cat "$port_file")/api/upload"

echo "== sample save folder: $root"
(cd "$root" && find steam -type f | sort)

echo
echo "== razuviz -endpoint $endpoint -save-root $root -nickname demo-player"
status=0
"$bin" -endpoint "$endpoint" -save-root "$root" -nickname demo-player 2>"$work/razuviz.log" || status=$?
cat "$work/razuviz.log"
echo "== exit status $status"

echo
echo "== what the scoring service received"
cat "$work/service.log"
exit "$status"
