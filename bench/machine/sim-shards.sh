#!/bin/sh
# sim-shards.sh [SIM [DRAWS]]: one study played by one run of quintarra-sim on every processor
# against the same study in 1, 3 and 16 shards played by GNU parallel and merged: the wall times,
# their ratio, and whether the merge prints what the one run prints (but for the time taken).
#   (default: build/tools/quintarra-sim/quintarra-sim, 100000 draws of 4 from 25)
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
sim=${1:-$root/build/tools/quintarra-sim/quintarra-sim}
draws=${2:-100000}
study="--draws $draws --balls 25 --seed 7"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
plain() { sed -E 's/^time [0-9.]+ s, [0-9]+ draws per second, /time /' "$1"; }
now() { date +%s.%N; }
cpus=$(nproc)
echo "$draws draws of 4 from 25, $cpus processors, load average $(cut -d' ' -f1-3 /proc/loadavg)"

start=$(now)
# shellcheck disable=SC2086
"$sim" $study --jobs "$cpus" >"$work/one" 2>/dev/null || exit 1
one=$(echo "$(now) - $start" | bc)
printf 'one run, %d jobs: %.2f s\n' "$cpus" "$one"
plain "$work/one" >"$work/one.plain"

status=0
for m in 1 3 16; do
  rm -f "$work"/shard-*
  start=$(now)
  # Each shard as many of the processors as it gets of them.
  jobs=$(( (cpus + m - 1) / m ))
  # shellcheck disable=SC2086
  seq 1 $m | parallel "'$sim' $study --jobs $jobs --shard {}/$m > '$work'/shard-{}.txt 2>/dev/null" || exit 1
  "$sim" --merge "$work"/shard-*.txt >"$work/merged" || exit 1
  took=$(echo "$(now) - $start" | bc)
  plain "$work/merged" >"$work/merged.plain"
  if cmp -s "$work/one.plain" "$work/merged.plain"; then same=identical; else same=DIFFERS; status=1; fi
  printf '%2d shards (--jobs %d each) and the merge: %.2f s, ratio %.2f to one run; output %s\n' \
    "$m" "$jobs" "$took" "$(echo "$took / $one" | bc -l)" "$same"
done
exit $status
