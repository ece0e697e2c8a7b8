#!/usr/bin/env bash
# A Slurm cluster on this machine alone, for trying zavrix-srun and for its
# test: munged, slurmctld and one slurmd per node n1, n2, ..., all on
# loopback, everything in one folder, which must lie in folders that all
# users may search (munged checks). Needs root, slurm-wlm and munge.
#
# Usage: local-cluster.sh start DIR [NODES] [--healthcheck CHECK [--interval SECONDS]]
#        local-cluster.sh stop DIR
# start makes DIR and prints the line that points Slurm's commands at the
# cluster (export SLURM_CONF=DIR/slurm.conf); each node's slurmd runs on
# cores of its own where there are at least as many as nodes, else they
# share them all (3 nodes by default). --healthcheck makes CHECK (a
# zavrix-healthcheck) the nodes' health check, every SECONDS (60 by
# default) on idle nodes, through fleet/examples/zavrix-healthcheck.sh:
# each node's state folder is DIR/healthcheck/NODE, its metrics
# DIR/metrics/NODE/zavrix.prom, the checks' lines go to
# DIR/healthcheck.log. stop cancels the cluster's jobs by their ids, ends
# the daemons that start began, by the process ids in DIR, and the step
# daemons and health checks of the cluster by theirs, and leaves DIR.
set -euo pipefail

usage() {
  sed -n '2,19s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
[ $# -ge 2 ] || usage
command=$1
dir=$2
shift 2

stop() {
  local pids=() jobs environment
  [ -d "$dir" ] && dir=$(cd "$dir" && pwd)
  # The jobs first, while slurmctld can end their steps.
  if [ -s "$dir/slurmctld.pid" ] && kill -0 "$(cat "$dir/slurmctld.pid")" 2>/dev/null; then
    export SLURM_CONF=$dir/slurm.conf
    for _ in $(seq 50); do
      jobs=$(squeue -h -o %i 2>/dev/null) || break
      [ -n "$jobs" ] || break
      # shellcheck disable=SC2086 # one id per word
      scancel $jobs 2>/dev/null || :
      sleep 0.2
    done
  fi
  for file in "$dir"/*.pid; do
    [ -s "$file" ] && pids+=("$(cat "$file")")
  done
  # The step daemons of the cluster, known by its slurm.conf in their
  # environment (one whose node was set DOWN outlives its job), and its
  # health checks, by their log.
  for proc in /proc/[0-9]*; do
    environment=$(tr '\0' '\n' 2>/dev/null <"$proc/environ") || continue
    if [ "$(cat "$proc/comm" 2>/dev/null)" = slurmstepd ]; then
      grep -qxF "SLURM_CONF=$dir/slurm.conf" <<<"$environment" || continue
    else
      grep -qxF "ZAVRIX_HEALTHCHECK_LOG=$dir/healthcheck.log" <<<"$environment" || continue
    fi
    pids+=("${proc#/proc/}")
  done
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
  rm -f "$dir"/*.pid
}

# waitFor FILE: up to 10 s for a daemon's pid file.
waitFor() {
  for _ in $(seq 100); do
    [ -s "$1" ] && return
    sleep 0.1
  done
  echo "local-cluster: no $1; see the logs in $dir" >&2
  return 1
}

start() {
  local nodes=$1 check=$2 interval=$3
  # Called as the condition of an if, where set -e does not act: each step
  # says when it failed.
  mkdir -p "$dir/state" || return 1
  dir=$(cd "$dir" && pwd) || return 1
  # munged wants every folder above its socket searchable by all, else
  # the commands of other users cannot reach it (a DIR under /root).
  chmod 755 "$dir" || return 1
  local above=$dir
  while [ "$above" != / ]; do
    above=$(dirname "$above")
    # The mode's last letter: x or t where others may search.
    case $(stat -c %A "$above") in
    *[xt]) ;;
    *)
      echo "local-cluster: $above cannot be searched by all users, as munged needs; choose a DIR elsewhere (under /tmp)" >&2
      return 1
      ;;
    esac
  done
  dd if=/dev/urandom of="$dir/munge.key" bs=1024 count=1 status=none &&
    chmod 400 "$dir/munge.key" || return 1
  munged --force --socket="$dir/munge.socket" --key-file="$dir/munge.key" \
    --pid-file="$dir/munged.pid" --log-file="$dir/munged.log" \
    --seed-file="$dir/munge.seed" && waitFor "$dir/munged.pid" || return 1

  # Ports nobody listens on: the kernel's choice for sockets bound to port 0.
  local ports
  read -r -a ports <<<"$(python3 -c '
import socket, sys
sockets = [socket.socket() for _ in range(int(sys.argv[1]))]
for s in sockets:
    s.bind(("127.0.0.1", 0))
print(" ".join(str(s.getsockname()[1]) for s in sockets))' $((nodes + 1)))" ||
    return 1
  {
    cat <<EOF
ClusterName=zavrixlocal
SlurmctldHost=localhost
SlurmctldPort=${ports[0]}
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge.socket
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool-%n
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd-%n.pid
SlurmctldLogFile=$dir/slurmctld.log
SlurmdLogFile=$dir/slurmd-%n.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/linear
ReturnToService=2
InactiveLimit=0
KillWait=1
EOF
    # Every node has all of the machine's processors.
    for n in $(seq "$nodes"); do
      echo "NodeName=n$n NodeHostname=localhost NodeAddr=127.0.0.1 Port=${ports[n]} CPUs=$(nproc)"
    done
    echo "PartitionName=local Nodes=n[1-$nodes] Default=YES State=UP MaxTime=INFINITE"
    if [ -n "$check" ]; then
      echo "HealthCheckProgram=$dir/healthcheck.sh"
      echo "HealthCheckInterval=$interval"
      echo "HealthCheckNodeState=IDLE"
    fi
  } >"$dir/slurm.conf" || return 1
  export SLURM_CONF=$dir/slurm.conf
  # slurmd gives the health check SLURMD_NODENAME alone: the wrapper of
  # the installed one, with what the nodes of this cluster need, and the
  # caller's folder of the nodes' locks when it names one.
  if [ -n "$check" ]; then
    local example
    example=$(cd "$(dirname "$0")" && pwd)/examples/zavrix-healthcheck.sh
    cat >"$dir/healthcheck.sh" <<EOF || return 1
#!/bin/sh
# The health check of the loopback cluster of $dir (local-cluster.sh).
export SLURM_CONF=${SLURM_CONF@Q} ZAVRIX_HEALTHCHECK=${check@Q}
export ZAVRIX_HEALTHCHECK_LOG=${dir@Q}/healthcheck.log${ZAVRIX_LOCK_DIR:+ ZAVRIX_LOCK_DIR=${ZAVRIX_LOCK_DIR@Q}}
exec ${example@Q} --drain --state-dir ${dir@Q}/healthcheck/"\$SLURMD_NODENAME" \\
  --textfile-dir ${dir@Q}/metrics/"\$SLURMD_NODENAME"
EOF
    chmod 755 "$dir/healthcheck.sh" || return 1
  fi

  slurmctld -f "$SLURM_CONF" -i && waitFor "$dir/slurmctld.pid" || return 1
  # The cores this process may run on, split among the nodes where each
  # gets one at least; a node's tasks inherit its slurmd's cores.
  local cores per pin=()
  read -r -a cores <<<"$(python3 -c '
import os
print(" ".join(map(str, sorted(os.sched_getaffinity(0)))))')" || return 1
  per=$((${#cores[@]} / nodes))
  for n in $(seq "$nodes"); do
    if [ "$per" -ge 1 ] && command -v taskset >/dev/null; then
      local list=${cores[*]:$(((n - 1) * per)):per}
      pin=(taskset -c "${list// /,}")
    fi
    "${pin[@]}" slurmd -f "$SLURM_CONF" -N "n$n" &&
      waitFor "$dir/slurmd-n$n.pid" || return 1
  done
  # Up when every node is idle, or drained by its health check.
  for _ in $(seq 100); do
    [ "$(sinfo -h -N -t idle,drain -o %N 2>/dev/null | wc -l)" -eq "$nodes" ] && break
    sleep 0.1
  done
  sinfo -N >&2
  echo "export SLURM_CONF=$SLURM_CONF"
}

case $command in
start)
  nodes=3
  if [[ ${1:-} =~ ^[1-9][0-9]*$ ]]; then
    nodes=$1
    shift
  fi
  check=
  interval=60
  while [ $# -gt 0 ]; do
    [ $# -ge 2 ] || usage
    case $1 in
    --healthcheck) check=$(realpath "$2") ;;
    --interval) interval=$2 ;;
    *) usage ;;
    esac
    shift 2
  done
  [[ $interval =~ ^[1-9][0-9]*$ ]] || usage
  if [ -n "$check" ] && [ ! -x "$check" ]; then
    echo "local-cluster: $check is not a program" >&2
    exit 2
  fi
  if ! start "$nodes" "$check" "$interval"; then
    stop
    exit 1
  fi
  ;;
stop)
  [ $# -eq 0 ] || usage
  stop
  ;;
*) usage ;;
esac
