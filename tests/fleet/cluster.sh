#!/usr/bin/env bash
# Guards against a fleet run that misses a faulty node or cannot run on a
# real cluster: starts a Slurm cluster of three nodes on loopback (munged,
# slurmctld, one slurmd per node), runs zavrix-srun on all of them with a
# shim that makes one thread creation fail on n2, and expects the summary
# to name n2 failed and the others ok, with exit status 3. Exit 77 (skip)
# where Slurm or munge is not installed or the user is not root. The
# daemons are stopped by their process ids however the test ends.
#
# Usage: cluster.sh ZAVRIX_SRUN FAULT_SHIM
set -euo pipefail

srunScript=$1
shim=$2

for tool in munged slurmctld slurmd srun scontrol sinfo; do
  if ! command -v "$tool" >/dev/null; then
    echo "skipped: $tool is not installed (apt-get install slurm-wlm munge)"
    exit 77
  fi
done
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: slurmd must run as root"
  exit 77
fi

# munged wants every folder above its socket searchable by all.
work=$(mktemp -d)
chmod 755 "$work"
pids=()
teardown() {
  local status=$?
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || :
  done
  for pid in "${pids[@]}"; do
    # At most 5 s each, then for good.
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || :
  done
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$work"/*.log "$work"/results/*/console.log; do
      echo "== $log"
      tail -n 20 "$log"
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap teardown EXIT
trap 'exit 1' INT TERM

# Ports nobody listens on: the kernel's choice for a socket bound to port 0.
freePorts() {
  python3 -c '
import socket, sys
sockets = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))' "$1"
}
read -r controllerPort n1Port n2Port n3Port <<<"$(freePorts 4)"

# pidFile FILE: waits up to 10 s for a daemon's pid file and records it.
pidFile() {
  for _ in $(seq 100); do
    if [ -s "$1" ]; then
      pids+=("$(cat "$1")")
      return
    fi
    sleep 0.1
  done
  echo "no $1" >&2
  return 1
}

mkdir -p "$work/munge" "$work/state" "$work/results"
dd if=/dev/urandom of="$work/munge/key" bs=1024 count=1 status=none
chmod 400 "$work/munge/key"
munged --force --socket="$work/munge/socket" --key-file="$work/munge/key" \
  --pid-file="$work/munge.pid" --log-file="$work/munged.log" \
  --seed-file="$work/munge/seed"
pidFile "$work/munge.pid"

cpus=$(nproc)
cat >"$work/slurm.conf" <<EOF
ClusterName=zavrixtest
SlurmctldHost=localhost
SlurmctldPort=$controllerPort
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool-%n
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd-%n.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/linear
ReturnToService=2
SlurmdTimeout=30
InactiveLimit=0
KillWait=1
NodeName=n1 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$n1Port CPUs=$cpus
NodeName=n2 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$n2Port CPUs=$cpus
NodeName=n3 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$n3Port CPUs=$cpus
PartitionName=fleet Nodes=n[1-3] Default=YES State=UP MaxTime=INFINITE
EOF
export SLURM_CONF=$work/slurm.conf

slurmctld -f "$SLURM_CONF" -i
pidFile "$work/slurmctld.pid"
for node in n1 n2 n3; do
  slurmd -f "$SLURM_CONF" -N "$node"
  pidFile "$work/slurmd-$node.pid"
done

# Up when every node is idle.
for _ in $(seq 100); do
  idle=$(sinfo -h -N -t idle -o %N 2>/dev/null | wc -l)
  [ "$idle" -eq 3 ] && break
  sleep 0.1
done
sinfo -N

# The shim acts only in zavrixg7 on n2. An instrumented program wants its
# sanitizer's library loaded first: it is preloaded before the shim. Three
# nodes on one machine slow each other down at random: no node is judged
# slow here.
runtime=$(ldd "$(dirname "$srunScript")/zavrixg7" |
  awk '/lib[at]san\.so/ {print $3}')
set +e
output=$(timeout 120 "$srunScript" --slow 0 "$work/results" -N 3 -t 5 \
  "--export=ALL,LD_PRELOAD=${runtime:+$runtime:}$shim,ZAVRIX_FAULT_NODE=n2" 2>&1)
status=$?
set -e
echo "$output"

fail() {
  echo "FAIL: $*"
  exit 1
}
[ "$status" -eq 3 ] || fail "exit status $status, not 3"
for node in n1 n2 n3; do
  [ "$(grep -c '^ #####' "$work/results/$node/ZAVRIX.txt")" -eq 2 ] ||
    fail "$node: not two blocks in its ZAVRIX.txt"
  grep -qx "Additional information - node=$node job=[0-9]*" \
    "$work/results/$node/ZAVRIX.txt" || fail "$node: no note line"
done
# n2's lines: the first names it, the next one starts with blanks.
n2=$(awk '/^n2 /{on=1; print; next} /^[^ ]/{on=0} on' <<<"$output")
grep -Eq '^n2 +failed ' <<<"$n2" || fail "n2 is not failed"
grep -Eq ' zavrixg7 .* errors in 2T 2op 12\.8KB$' <<<"$n2" ||
  fail "n2's zavrixg7 is not failed in its first 2-thread test"
for node in n1 n3; do
  [ "$(grep -Ec "^$node +ok " <<<"$output")" -eq 1 ] ||
    fail "$node is not ok"
done
grep -q '^3 nodes: 1 failed, 0 missing, 0 slow, 0 incomplete, 2 ok$' <<<"$output" ||
  fail "wrong count line"
echo "passed"
