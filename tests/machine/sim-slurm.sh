#!/bin/sh
# sim-slurm.sh SIM EXAMPLES: a study run as a Slurm job array on a private one-node cluster
# (munged, slurmctld and slurmd started here, as root, and stopped at the end), with the
# shipped job scripts: one task fails, only its index is submitted again, and the merge
# prints what one run of the study prints.
set -u
sim=$1
examples=$2
name=quintarra_sim_slurm
if [ "$(id -u)" -ne 0 ]; then
  echo "$name: a private Slurm needs root to start its daemons; not run"
  exit 77
fi
for tool in munged mungekey slurmctld slurmd sbatch squeue sinfo scontrol; do
  command -v $tool >/dev/null 2>&1 || PATH=$PATH:/usr/sbin
  command -v $tool >/dev/null 2>&1 || { echo "$name: $tool is missing (slurm-wlm, munge)"; exit 1; }
done

# A short path: the munge socket's name must fit a socket address.
work=$(mktemp -d /tmp/qs-slurm.XXXXXX)
# munged wants its socket reachable by every user: the folders are 0755, the key 0600.
chmod 0755 "$work"
pids=
stop() {
  # Jobs first, while the daemons can still end them; then the daemons, each by its own id.
  if [ -f "$work/slurm.conf" ]; then
    SLURM_CONF="$work/slurm.conf" scancel --quiet --full -u root 2>/dev/null
    i=0
    while [ $i -lt 100 ] &&
          [ -n "$(SLURM_CONF="$work/slurm.conf" squeue -h -o %i 2>/dev/null)" ]; do
      sleep 0.1
      i=$((i + 1))
    done
  fi
  for pid in $pids; do
    kill "$pid" 2>/dev/null
  done
  for pid in $pids; do
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do
      sleep 0.1
      i=$((i + 1))
    done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap stop EXIT
trap 'exit 1' INT TERM HUP

fail() {
  echo "$name: $*"
  for log in slurmctld slurmd munged; do
    [ -f "$work/$log.log" ] && { echo "--- $log.log:"; tail -n 20 "$work/$log.log"; }
  done
  exit 1
}

# until SECONDS COMMAND...: waits until COMMAND succeeds, at most SECONDS.
until_true() {
  limit=$(($1 * 10))
  shift
  i=0
  while ! "$@"; do
    i=$((i + 1))
    [ $i -ge $limit ] && return 1
    sleep 0.1
  done
}

# munge, with a key and a socket of its own.
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/jobs"
chmod 0755 "$work/munge"
mungekey --create --keyfile="$work/munge/munge.key" || fail "cannot make a munge key"
munged --foreground --key-file="$work/munge/munge.key" --socket="$work/munge/socket" \
  --pid-file="$work/munge/munged.pid" --seed-file="$work/munge/seed" \
  --log-file="$work/munged.log" >>"$work/munged.log" 2>&1 &
pids="$pids $!"
until_true 20 test -S "$work/munge/socket" || fail "munged did not start"

# Ports of our own, clear of any cluster already on this machine.
port=$((20000 + ($$ % 5000) * 2))
host=$(hostname -s)
cat >"$work/slurm.conf" <<EOF
ClusterName=quintarra-test
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$port
SlurmdPort=$((port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
MpiDefault=none
ReturnToService=2
SlurmctldTimeout=30
SlurmdTimeout=30
MinJobAge=600
NodeName=$host NodeAddr=127.0.0.1 CPUs=4 State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF="$work/slurm.conf"
slurmctld -D -i -f "$SLURM_CONF" >>"$work/slurmctld.log" 2>&1 &
pids="$pids $!"
slurmd -D -f "$SLURM_CONF" -N "$host" >>"$work/slurmd.log" 2>&1 &
pids="$pids $!"
idle() { [ "$(sinfo -h -n "$host" -o %T 2>/dev/null)" = idle ]; }
until_true 60 idle || fail "the node did not come up: $(sinfo -h -o '%T %E' 2>&1)"

# The job's quintarra-sim: the real one, except that task 3 fails on its first try.
cat >"$work/sim" <<EOF
#!/bin/sh
if [ "\${SLURM_ARRAY_TASK_ID:-}" = 3 ] && [ -e "$work/fail-once" ]; then
  rm -f "$work/fail-once"
  echo "made to fail" >&2
  exit 1
fi
exec "$sim" "\$@"
EOF
chmod +x "$work/sim"
touch "$work/fail-once"

study="--draws 200 --balls 16 --seed 3"
settings="ALL,SHARDS=4,DRAWS=200,BALLS=16,SEED=3,SHARD_DIR=$work/shards,QUINTARRA_SIM=$work/sim"
settings="$settings,REPORT=$work/study"
submit() {
  sbatch --parsable --chdir="$work/jobs" --export="$settings" "$@" 2>&1
}
# done_job ID: the job, every task of it, has left the queue.
done_job() { [ -z "$(squeue -h -j "$1" -o %i 2>/dev/null)" ]; }
states() { scontrol -o show job "$1" 2>/dev/null | sed -n 's/.*ArrayTaskId=\([0-9]*\) .*JobState=\([A-Z_]*\) .*/\1 \2/p' | sort -n | tr '\n' ' '; }

first=$(submit --array=1-4 "$examples/quintarra-sim-shard.sbatch") || fail "sbatch: $first"
until_true 120 done_job "$first" || fail "the array did not end: $(squeue 2>&1)"
[ "$(states "$first")" = "1 COMPLETED 2 COMPLETED 3 FAILED 4 COMPLETED " ] ||
  fail "the first array's tasks: $(states "$first")"
missing=$(sh "$examples/quintarra-sim-resubmit" 4 "$work/shards")
[ "$missing" = 3 ] || fail "the shards missing: '$missing'"
# The merge refuses while a shard is missing.
merge=$(submit "$examples/quintarra-sim-merge.sbatch") || fail "sbatch: $merge"
until_true 60 done_job "$merge" || fail "the merge did not end"
scontrol -o show job "$merge" | grep -q "JobState=FAILED" || fail "a merge with a shard missing did not fail"
grep -q "shard 3 of 4 of the study (200 draws of 3 from 16, seed 3) is missing" \
  "$work/jobs/quintarra-sim-merge-$merge.log" || fail "the merge's log: $(cat "$work/jobs"/*merge*.log)"

again=$(submit --array="$missing" "$examples/quintarra-sim-shard.sbatch") || fail "sbatch: $again"
merge=$(submit --dependency=afterok:"$again" "$examples/quintarra-sim-merge.sbatch") ||
  fail "sbatch: $merge"
until_true 120 done_job "$merge" || fail "the merge after the resubmission did not end"
[ "$(states "$again")" = "3 COMPLETED " ] || fail "the resubmitted task: $(states "$again")"
scontrol -o show job "$merge" | grep -q "JobState=COMPLETED" ||
  fail "the merge: $(scontrol -o show job "$merge"): $(cat "$work/jobs"/*merge*.log)"

# What one run prints (the time taken aside), and the same JSON and picture byte for byte.
# shellcheck disable=SC2086
"$sim" $study --jobs 2 --json "$work/one.json" --plot "$work/one.svg" >"$work/one.txt" ||
  fail "one run failed"
plain() { sed -E 's/^time [0-9.]+ s, [0-9]+ draws per second, /time /' "$1"; }
plain "$work/one.txt" >"$work/one.plain"
plain "$work/study.txt" >"$work/study.plain"
cmp -s "$work/one.plain" "$work/study.plain" ||
  fail "the merged study differs from one run: $(diff "$work/one.plain" "$work/study.plain")"
cmp -s "$work/one.json" "$work/study.json" || fail "the merged JSON differs from one run's"
cmp -s "$work/one.svg" "$work/study.svg" || fail "the merged picture differs from one run's"
echo "$name: 4 shards on Slurm, task 3 failed and submitted again, merged as one run"
exit 0
