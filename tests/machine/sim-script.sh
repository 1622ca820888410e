#!/bin/sh
# sim-script.sh SIM CASE: quintarra-sim's script mode as a user pipes a script into it.
#   dump      a released ball's first steps: the exact bytes of the dump, status 0
#   bad-line  a clock reading that is no number: the line named on standard error, status 2,
#             nothing on standard output
set -u
sim=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "sim-script.sh: $*"; exit 1; }

case $2 in
  dump)
    printf 'seed 1\nprepare 16 3 0\nstep 1000\nstep 1016\ndump\n' | "$sim" >"$work/out" 2>"$work/err"
    status=$?
    cat >"$work/expected" <<'END'
state MS_FILLING released 1 caught 0 catchStart 0 lastStep 1016 ended 0
ball 1 pos 6 9.89949799 4.5 vel 0 -0.000313600001 0 spin 0.0447630249 0.0716208443 axis 0.0138706565 -0.324274421 -0.191366315 caught 0
END
    [ $status -eq 0 ] || fail "status $status"
    cmp -s "$work/expected" "$work/out" || { diff -u "$work/expected" "$work/out"; fail "other bytes"; }
    [ ! -s "$work/err" ] || { cat "$work/err"; fail "messages on standard error"; }
    ;;
  bad-line)
    printf 'seed 1\nprepare 16 3 0\nstep soon\n' | "$sim" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 2 ] || fail "status $status"
    grep -q '^line 3: ' "$work/err" || { cat "$work/err"; fail "the bad line is not named"; }
    [ ! -s "$work/out" ] || fail "output beside the refusal"
    ;;
  *)
    fail "no case $2"
    ;;
esac
echo "sim-script.sh: $2 as expected"
