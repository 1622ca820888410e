#!/bin/sh
# sim-study-memory.sh SIM [sanitizer]: the largest study quintarra-sim takes runs in a small
# address space with memory that does not grow with its draws, and a larger one is refused.
set -u
sim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "${2:-}" = sanitizer ]; then
  # The sanitizers' runtime reserves terabytes of address space; a cap on any one allocation
  # stands in for the limit.
  export ASAN_OPTIONS="${ASAN_OPTIONS:-}:max_allocation_size_mb=256:allocator_may_return_null=0"
  most_kib=300000
else
  ulimit -v 524288 || exit 1
  most_kib=100000
fi
status=0

# More draws than a study has seeds for: one line on standard error, status 2.
for draws in 4294967297 10000000000000 99999999999999999999; do
  "$sim" --draws "$draws" --balls 16 >"$work/out" 2>"$work/err"
  rc=$?
  lines=$(wc -l <"$work/err")
  if [ $rc -ne 2 ] || [ "$lines" -ne 1 ] || [ -s "$work/out" ] ||
     ! grep -q "^quintarra-sim: too many draws for one study: $draws (at most 4294967296)" "$work/err"; then
    echo "--draws $draws: status $rc, $lines lines: $(cat "$work/err")"
    status=1
  fi
done

# The largest: it must get going (any table sized by its draws would be made first) and stay
# small. It is stopped once it has had a second of processor time.
"$sim" --draws 4294967296 --balls 16 --jobs 1 >"$work/out" 2>"$work/err" &
pid=$!
ticks=$(getconf CLK_TCK)
while :; do
  used=$(awk '{print $14 + $15}' "/proc/$pid/stat" 2>/dev/null)
  state=$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)
  if [ -z "$used" ] || [ "$state" = Z ]; then
    wait $pid
    echo "the study of 4294967296 draws ended with status $?: $(head -c 500 "$work/err")"
    exit 1
  fi
  [ "$used" -ge "$ticks" ] && break
  sleep 0.1
done
peak=$(awk '/^VmHWM:/ {print $2}' "/proc/$pid/status")
kill $pid
wait $pid 2>/dev/null
if [ "$peak" -gt "$most_kib" ]; then
  echo "the study of 4294967296 draws holds $peak KiB at its peak (at most $most_kib)"
  status=1
fi
echo "peak $peak KiB"
exit $status
