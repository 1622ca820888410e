#!/bin/sh
# One shard of a quintarra-sim fairness study per task of a Slurm job array.
#
#   sbatch --array=1-100 quintarra-sim-shard.sbatch       # shards 1 to 100 of 100
#   sbatch --array=7,42 quintarra-sim-shard.sbatch        # again, only the tasks that failed
#   sbatch --dependency=afterok:JOBID quintarra-sim-merge.sbatch
#
# The number of shards M is given here, not taken from the array: a task submitted again on
# its own sees SLURM_ARRAY_TASK_COUNT=1. Each task writes its shard to a file of its own,
# named by the array job and task (%A_%a), in full or not at all, so a failed task leaves no
# file and its index is the one missing. Every setting may be given in the environment
# (sbatch --export=ALL,DRAWS=...) or changed below; all tasks of one study need the same.
#SBATCH --job-name=quintarra-sim
#SBATCH --output=quintarra-sim-%A_%a.log
#SBATCH --cpus-per-task=1

: "${SHARDS:=100}"           # M, the shards of the study
: "${DRAWS:=1000000000}"     # the study's draws
: "${BALLS:=25}"             # 16 (3 from 16) or 25 (4 from 25)
: "${SEED:=1}"
: "${SHARD_DIR:=shards}"     # where the shard files go
: "${QUINTARRA_SIM:=quintarra-sim}"

set -eu
task=${SLURM_ARRAY_TASK_ID:?submit this as a job array: sbatch --array=1-$SHARDS $0}
mkdir -p "$SHARD_DIR"
name="$SHARD_DIR/shard-${SLURM_ARRAY_JOB_ID}_${task}.txt"
part="$name.part"
trap 'rm -f "$part"' EXIT
"$QUINTARRA_SIM" --draws "$DRAWS" --balls "$BALLS" --seed "$SEED" \
  --shard "$task/$SHARDS" --jobs "${SLURM_CPUS_PER_TASK:-1}" >"$part"
mv "$part" "$name"
