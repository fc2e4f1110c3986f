#!/usr/bin/env bash
# A one-node Slurm cluster of this machine, for the cluster render's tests and benchmark:
#   slurm-test-cluster.sh start DIR   starts munged (with a key made for it), slurmctld and slurmd,
#                                     all under DIR, and prints "SLURM_CONF=DIR/slurm.conf" once
#                                     the node takes jobs
#   slurm-test-cluster.sh stop DIR    cancels what is left in its queue and stops each daemon by
#                                     the pid it wrote
# Process tracking is linuxproc and nothing uses cgroups, so it runs in a container as root. The
# ports are chosen from this script's pid, so two clusters can run side by side. Needs the Debian
# packages slurm-wlm and munge (scripts/install-packages.sh). Exits 1, with the reason on standard
# error, when the daemons cannot start.
set -euo pipefail

action="${1:-}"
dir="${2:-}"
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi
mkdir -p "$dir"
dir="$(cd "$dir" && pwd)"
export SLURM_CONF="$dir/slurm.conf"

stop_pid_file() {
  local file="$1" pid
  [ -f "$file" ] || return 0
  pid="$(cat "$file")"
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$file"
}

stop() {
  if [ -f "$SLURM_CONF" ] && [ -f "$dir/run/slurmctld.pid" ]; then
    scancel --full --quiet --user="$(id -un)" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(squeue --noheader --states=active 2>/dev/null)" ] && break
      sleep 0.2
    done
  fi
  stop_pid_file "$dir/run/slurmd.pid"
  stop_pid_file "$dir/run/slurmctld.pid"
  stop_pid_file "$dir/munge/munged.pid"
}

fail() {
  echo "slurm-test-cluster: $1" >&2
  for log in "$dir/log/munged.log" "$dir/log/slurmctld.log" "$dir/log/slurmd.log"; do
    [ -f "$log" ] && { echo "--- $log" >&2; tail -n 5 "$log" >&2; }
  done
  stop
  exit 1
}

start() {
  for program in munged slurmctld slurmd sbatch squeue scancel; do
    command -v "$program" >/dev/null || fail "$program is not installed (Debian packages slurm-wlm and munge)"
  done
  mkdir -p "$dir/munge" "$dir/state/ctld" "$dir/state/d" "$dir/log" "$dir/run"
  chmod 700 "$dir/munge"
  [ -f "$dir/munge/munge.key" ] || {
    head -c 1024 /dev/urandom > "$dir/munge/munge.key"
    chmod 400 "$dir/munge/munge.key"
  }
  munged --key-file="$dir/munge/munge.key" --socket="$dir/munge/munge.sock" \
    --pid-file="$dir/munge/munged.pid" --log-file="$dir/log/munged.log" \
    --seed-file="$dir/munge/munged.seed" --force || fail "munged did not start"

  local host ports node
  host="$(hostname -s)"
  ports=$((20000 + ($$ % 2000) * 2))
  node="$(slurmd -C | head -n 1 | sed -e 's/ UpTime=.*//' -e 's/ RealMemory=[0-9]*//')"
  cat > "$SLURM_CONF" <<EOF
ClusterName=kestrova-test
SlurmctldHost=$host
SlurmctldPort=$ports
SlurmdPort=$((ports + 1))
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.sock
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
MpiDefault=none
SlurmUser=$(id -un)
SlurmdUser=$(id -un)
StateSaveLocation=$dir/state/ctld
SlurmdSpoolDir=$dir/state/d
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
ReturnToService=2
SchedulerType=sched/backfill
MinJobAge=600
KillWait=5
$node State=UNKNOWN
PartitionName=main Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
  slurmctld -i || fail "slurmctld did not start"
  slurmd || fail "slurmd did not start"
  for _ in $(seq 100); do
    case "$(sinfo --noheader --format=%t 2>/dev/null)" in
      idle*|mix*|alloc*) echo "SLURM_CONF=$SLURM_CONF"; return 0 ;;
    esac
    sleep 0.2
  done
  fail "the node did not come up within 20 s"
}

case "$action" in
  start) start ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop DIR" >&2; exit 2 ;;
esac
