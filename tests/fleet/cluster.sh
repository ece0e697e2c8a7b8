#!/usr/bin/env bash
# Guards against a fleet run that misses a faulty node or cannot run on a
# real cluster: starts a Slurm cluster of three nodes on loopback
# (fleet/local-cluster.sh: munged, slurmctld, one slurmd per node), runs
# zavrix-srun on all of them with a shim that makes one thread creation
# fail on n2 (a test that could not start), each program run twice, and
# expects the summary to name n2 failed and the others ok, with exit
# status 3. Exit 77 (skip)
# where Slurm or munge is not installed or the user is not root. The
# daemons are stopped by their process ids however the test ends.
#
# Usage: cluster.sh ZAVRIX_SRUN FAULT_SHIM [WHY_SKIPPED]
set -euo pipefail

srunScript=$1
shim=$2
if [ -n "${3:-}" ]; then
  echo "skipped: $3"
  exit 77
fi
cluster=$(dirname "$0")/../../fleet/local-cluster.sh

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
teardown() {
  local status=$?
  bash "$cluster" stop "$work/cluster"
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for log in "$work"/cluster/*.log "$work"/results/*/console.log; do
      echo "== $log"
      tail -n 20 "$log"
    done
  fi
  rm -rf "$work"
  exit "$status"
}
trap teardown EXIT
trap 'exit 1' INT TERM

eval "$(bash "$cluster" start "$work/cluster" 3)"

# The shim acts only in zavrixg7 on n2. Three nodes on one machine slow
# each other down at random: no node is judged slow here.
set +e
output=$(timeout 120 "$srunScript" --slow 0 "$work/results" -N 3 -t 5 --runs 2 \
  "--export=ALL,LD_PRELOAD=$shim,ZAVRIX_FAULT_NODE=n2" 2>&1)
status=$?
set -e
echo "$output"

fail() {
  echo "FAIL: $*"
  exit 1
}
[ "$status" -eq 3 ] || fail "exit status $status, not 3"
for node in n1 n2 n3; do
  [ "$(grep -c '^ #####' "$work/results/$node/ZAVRIX.txt")" -eq 4 ] ||
    fail "$node: not two runs of each program in its ZAVRIX.txt"
  grep -qx "Additional information - node=$node job=[0-9]*" \
    "$work/results/$node/ZAVRIX.txt" || fail "$node: no note line"
done
# n2's lines: the first names it, the next one starts with blanks.
n2=$(awk '/^n2 /{on=1; print; next} /^[^ ]/{on=0} on' <<<"$output")
grep -Eq '^n2 +failed ' <<<"$n2" || fail "n2 is not failed"
grep -Eq ' zavrixg7 .* 2 .* the test 2T 2op 12\.8KB could not start$' <<<"$n2" ||
  fail "n2's zavrixg7 is not failed in its first 2-thread test"
for node in n1 n3; do
  [ "$(grep -Ec "^$node +ok " <<<"$output")" -eq 1 ] ||
    fail "$node is not ok"
done
grep -q '^3 nodes: 1 failed, 0 missing, 0 slow, 0 incomplete, 2 ok$' <<<"$output" ||
  fail "wrong count line"
echo "passed"
