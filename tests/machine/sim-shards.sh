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
refused --merge "$work/shard-1.txt" "$work/shard-1.txt"
refused --merge "$work/none.txt"
head -n 5 "$work/shard-2.txt" >"$work/cut.txt"
refused --merge "$work/shard-1.txt" "$work/cut.txt"
# Endless input is refused at the first line's bound, not read into memory; a steps total that
# would wrap is refused.
refused --merge /dev/zero
grep -q "/dev/zero is no shard file: line 1: longer than 4096 bytes" "$work/err" ||
  fail "--merge /dev/zero: $(cat "$work/err")"
for k in $(seq 1 16); do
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
