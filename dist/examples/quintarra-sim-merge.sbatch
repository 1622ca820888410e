#!/bin/sh
# The merge of a quintarra-sim study's shard files into its report, once every shard is done:
#
#   sbatch --dependency=afterok:JOBID quintarra-sim-merge.sbatch
#
# It fails, naming the shards missing, while any is; the report goes to study.txt, study.json
# and study.svg.
#SBATCH --job-name=quintarra-sim-merge
#SBATCH --output=quintarra-sim-merge-%j.log

: "${SHARD_DIR:=shards}"
: "${REPORT:=study}"
: "${QUINTARRA_SIM:=quintarra-sim}"

set -eu
"$QUINTARRA_SIM" --merge --json "$REPORT.json" --plot "$REPORT.svg" "$SHARD_DIR"/shard-*.txt \
  >"$REPORT.txt"
