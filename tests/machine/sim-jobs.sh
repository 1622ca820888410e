#!/bin/sh
# sim-jobs.sh SIM: a study prints the same with one worker process and with four (the time
# taken aside).
set -u
sim=$1
study="--draws 50 --balls 25 --seed 3"
# shellcheck disable=SC2086
one=$("$sim" $study --jobs 1 | grep -v '^time ') || { echo "sim-jobs.sh: one job failed"; exit 1; }
# shellcheck disable=SC2086
four=$("$sim" $study --jobs 4 | grep -v '^time ') || { echo "sim-jobs.sh: four jobs failed"; exit 1; }
[ -n "$one" ] || { echo "sim-jobs.sh: nothing printed"; exit 1; }
[ "$one" = "$four" ] || { echo "sim-jobs.sh: the outputs differ"; exit 1; }
echo "sim-jobs.sh: the same study with 1 and 4 jobs"
