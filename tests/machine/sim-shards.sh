#!/bin/sh
# sim-shards.sh SIM: a study split into shards by GNU parallel, as the manual shows, and merged,
# prints what one run of it prints; wrong shard options and files are refused with one line.
set -u
sim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
# The time taken and the rate are all that may differ between two runs of one study.
plain() { sed -E 's/^time [0-9.]+ s, [0-9]+ draws per second, /time /' "$1"; }
fail() { echo "$*"; status=1; }

study="--draws 64 --balls 25 --seed 5"
# shellcheck disable=SC2086
"$sim" $study >"$work/one" || fail "one run failed"
for m in 1 3 16; do
  rm -f "$work"/shard-*
  # shellcheck disable=SC2086
  seq 1 $m | parallel -j 4 "'$sim' $study --shard {}/$m --jobs 1 > '$work'/shard-{}.txt" ||
    fail "a shard of $m failed"
  "$sim" --merge "$work"/shard-*.txt >"$work/merged" 2>"$work/err" || fail "merge of $m: $(cat "$work/err")"
  plain "$work/one" >"$work/one.plain"
  plain "$work/merged" >"$work/merged.plain"
  cmp -s "$work/one.plain" "$work/merged.plain" || {
    fail "$m shards merged differ from one run:"
    diff "$work/one.plain" "$work/merged.plain"
  }
done

# The draw hash is the same for every number of jobs and every split, and on every machine;
# the report's JSON and picture are the same from a merge as from one run.
# shellcheck disable=SC2086
"$sim" $study --jobs 1 --json "$work/one.json" --plot "$work/one.svg" >"$work/one" ||
  fail "one run with --json and --plot failed"
# shellcheck disable=SC2086
"$sim" $study --jobs 7 >"$work/seven" || fail "a run in 7 jobs failed"
rm -f "$work"/shard-*
for k in 1 2 3; do
  # shellcheck disable=SC2086
  "$sim" $study --shard $k/3 --jobs 2 >"$work/shard-$k.txt" || fail "shard $k of 3 failed"
done
"$sim" --merge --json "$work/merged.json" --plot "$work/merged.svg" "$work"/shard-*.txt \
  >"$work/merged" 2>"$work/err" || fail "merge of 3 with --json and --plot: $(cat "$work/err")"
expected="  draw hash (FNV-1a 64): 906f7ee2f09842e8
  draw hash (FNV-1a 64): 7bbdd6e273bb6472"
for run in one seven merged; do
  [ "$(grep "draw hash" "$work/$run")" = "$expected" ] ||
    fail "$run: draw hashes $(grep "draw hash" "$work/$run")"
done
cmp -s "$work/one.json" "$work/merged.json" || fail "the merge's JSON differs from one run's"
cmp -s "$work/one.svg" "$work/merged.svg" || fail "the merge's picture differs from one run's"
grep -q '"draw_hash": "906f7ee2f09842e8"' "$work/one.json" || fail "no draw hash in the JSON"

# A report file that cannot be written fails the study with one line, and nothing printed.
for option in --json --plot; do
  "$sim" --draws 4 --balls 16 $option "$work/none/report" >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc -ne 1 ] || [ "$(wc -l <"$work/err")" -ne 1 ] || [ -s "$work/out" ] ||
     ! grep -q "^quintarra-sim: cannot write $work/none/report" "$work/err"; then
    fail "$option into a missing folder: status $rc: $(cat "$work/err")"
  fi
done

# refused ARGS...: status 2, one line on standard error, nothing on standard output.
refused() {
  "$sim" "$@" >"$work/out" 2>"$work/err"
  rc=$?
  if [ $rc -ne 2 ] || [ "$(wc -l <"$work/err")" -ne 1 ] || [ -s "$work/out" ]; then
    fail "$*: status $rc: $(cat "$work/err")"
  fi
}
for shard in 0/3 4/3 3 /3 2/ 1/0 a/b 1/3x 65/65; do
  # shellcheck disable=SC2086
  refused $study --shard "$shard"
done
refused --merge
refused --merge --draws 64 "$work/shard-1.txt"
refused --merge --json "" "$work/shard-1.txt"
# shellcheck disable=SC2086
refused $study --shard 1/3 --json "$work/shard.json"
refused --merge "$work/shard-1.txt" "$work/shard-1.txt"
refused --merge "$work/none.txt"
head -n 5 "$work/shard-2.txt" >"$work/cut.txt"
refused --merge "$work/shard-1.txt" "$work/cut.txt"
# Endless input is refused at the first line's bound, not read into memory; a steps total that
# would wrap is refused.
refused --merge /dev/zero
grep -q "/dev/zero is no shard file: line 1: longer than 4096 bytes" "$work/err" ||
  fail "--merge /dev/zero: $(cat "$work/err")"
for k in 1 2 3; do
  sed 's/^steps .*/steps 9223372036854775807/' "$work/shard-$k.txt" >"$work/huge-$k.txt"
done
refused --merge "$work"/huge-*.txt
grep -q "huge-1.txt is no shard file: line 10: expected \"steps <0 to 900001 x played>\"" "$work/err" ||
  fail "a steps total that wraps: $(cat "$work/err")"
# A shard file that cannot be written in full is no shard done.
# shellcheck disable=SC2086
"$sim" $study --shard 2/3 >/dev/full 2>"$work/err"
rc=$?
[ $rc -eq 1 ] && grep -q "^quintarra-sim: cannot write to standard output" "$work/err" ||
  fail "a shard written to a full disk: status $rc: $(cat "$work/err")"
exit $status
