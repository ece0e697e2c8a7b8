#!/usr/bin/env bash
# Ends what a cluster test started in its work folder WORK: the cluster of
# WORK/cluster (fleet/local-cluster.sh stop), then every process that still
# names its slurm.conf in its environment (a zavrix-srun, a health check
# that slurmd started, a hung program whose step daemon was killed), but
# the caller and the processes above it. With --from RECORD, for a test
# that CTest ended past its TIMEOUT with SIGKILL, which no trap sees and
# which the daemons outlive: WORK is the folder that RECORD names, and both
# are removed after; nothing to do when RECORD is missing (the test ended
# by itself). CTest runs that form after each cluster test, as a cleanup
# fixture.
#
# Usage: cleanup.sh WORK
#        cleanup.sh --from RECORD
set -euo pipefail

usage() {
  sed -n '2,14s/^# \{0,1\}//p' "$0" >&2
  exit 2
}
record=
if [ "${1:-}" = --from ]; then
  [ $# -eq 2 ] || usage
  record=$2
  [ -s "$record" ] || exit 0
  work=$(cat "$record")
  # Only a work folder of the cluster tests is removed.
  case ${work##*/} in
  zavrix-fleet.*) ;;
  *)
    echo "cleanup: $record names '$work', not a work folder of the cluster tests" >&2
    exit 1
    ;;
  esac
else
  [ $# -eq 1 ] || usage
  work=$1
fi

# ancestors: this process and those above it, separated by blanks.
ancestors() {
  local pid=$$ stat
  while [ "$pid" -gt 1 ]; do
    echo -n " $pid "
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 0
    # The fields after the command's name, which may hold blanks.
    read -r _ pid _ <<<"${stat##*) }"
  done
}

# stragglers: the process ids that name the cluster's slurm.conf.
stragglers() {
  local proc mine
  mine=$(ancestors)
  for proc in /proc/[0-9]*; do
    case $mine in *" ${proc#/proc/} "*) continue ;; esac
    grep -qzxF "SLURM_CONF=$work/cluster/slurm.conf" "$proc/environ" 2>/dev/null &&
      echo "${proc#/proc/}"
  done
  return 0
}

if [ -d "$work/cluster" ]; then
  bash "$(dirname "$0")/../../fleet/local-cluster.sh" stop "$work/cluster"
fi
# TERM, then up to 5 s for them to end, then KILL.
pids=$(stragglers)
if [ -n "$pids" ]; then
  # shellcheck disable=SC2086 # one id per word
  kill $pids 2>/dev/null || :
  for _ in $(seq 50); do
    [ -n "$(stragglers)" ] || break
    sleep 0.1
  done
  pids=$(stragglers)
  # shellcheck disable=SC2086 # one id per word
  [ -z "$pids" ] || kill -9 $pids 2>/dev/null || :
fi
if [ -n "$record" ]; then
  rm -rf -- "$work"
  rm -f -- "$record"
fi
