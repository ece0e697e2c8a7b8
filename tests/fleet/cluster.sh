#!/usr/bin/env bash
# Guards against fleet verdicts that do not hold under a cluster's faults,
# on a Slurm cluster of six nodes on loopback (fleet/local-cluster.sh:
# munged, slurmctld, one slurmd per node), the faults made by a preloaded
# shim (a test that cannot start, a program that hangs, a results file that
# cannot be opened, a slow node) and by Slurm itself:
# - a failed test on n3 in a job of two runs: n3 failed, the others ok;
# - n2's results file not writable in a second job, into the same folder:
#   n2 failed although it holds the first job's good blocks, and a later
#   zavrix-report --fleet says the same; --job picks the first job again;
# - four of six nodes slow (their clock runs fast), judged against the
#   reference of the first job: found, and not without it; with --drain
#   --max-drain 4 run again, still slow in the summary of both runs, and
#   drained, the other two not; with the default limit of 10 %, none;
# - a node slow in its first run only, with --drain: run again, then ok
#   in the summary of both runs, as in a later zavrix-report --fleet of
#   the folder, and not drained;
# - srun that cannot allocate (-p nosuch) into that folder: exit 1, no old
#   summary;
# - n2 and n3 hung with --timeout, on every idle node (--all-idle) while
#   n6 is drained by hand, n3 too while it hangs: n6 not run, n2 and n3
#   hung, timed out, n2 drained, the others ok, the reasons of n3 and n6
#   kept; a later clean run into that folder all ok;
# - SIGTERM to zavrix-srun while n4 hangs: the summary, n4 incomplete
#   (interrupted), exit 3, no job left, n4 not drained;
# - a user whom scontrol refuses, with --drain: said, exit 1;
# - n5 set DOWN while it hangs: the five others ok, n5 failed with a node
#   failure, drained with --drain;
# - a health check holding n2's lock: n2's task waits until it ends, then
#   both nodes run;
# - two zavrix-srun in one allocation, a failed test on n1 in the first:
#   the second all ok, the job as a whole n1 failed.
# Exit 77 (skip) where Slurm or munge is not installed or the user is not
# root. The daemons are stopped by their process ids and the jobs by their
# ids however the test ends (cleanup.sh, which CTest also runs after a test
# it killed).
#
# Usage: cluster.sh ZAVRIX_SRUN FAULT_SHIM [WHY_SKIPPED]
set -euo pipefail

srunScript=$1
shim=$2
# shellcheck source=tests/fleet/helpers.sh
. "$(dirname "$0")/helpers.sh"
skipWhen "${3:-}"
report=$(dirname "$srunScript")/zavrix-report/zavrix-report

requireTools "slurm-wlm munge" munged slurmctld slurmd srun scontrol sinfo squeue
requireRoot

makeWork cluster
logs=('cluster/*.log' '*/*/console.log')
startCluster 6

# fleet FOLDER STATUS [ARGUMENT...]: zavrix-srun into FOLDER, its output in
# $out, expecting STATUS and a summary within 80 columns (the messages of
# srun and of the tools aside). Six nodes on one machine slow each other
# down at random: no node is judged slow here (--slow 0).
fleet() {
  local folder=$1 want=$2 got=0
  shift 2
  out=$(timeout 120 "$srunScript" --slow 0 "$work/$folder" -N 6 -t 5 "$@" 2>&1) ||
    got=$?
  echo "$out"
  [ "$got" -eq "$want" ] || fail "exit status $got, not $want"
  ! grep -Ev '^(srun|zavrix-srun|zavrix-report):' <<<"$out" | grep -q '.\{80\}' ||
    fail "a line of the summary passes 79 columns"
}

# expect NODE PATTERN: NODE's lines in $out, read as one line (the first
# names it, the next ones start with blanks and are joined to it by one
# space, as the summary wraps its texts), match PATTERN.
expect() {
  awk -v n="$1" '$1 == n {on=1; printf "%s", $0; next} /^[^ ]/{on=0}
    on {sub(/^ +/, ""); printf " %s", $0} END {print ""}' <<<"$out" |
    grep -Eq -- "$2" || fail "$1: its lines do not match '$2'"
}

# idle NODE...: waits (30 s at most) until sinfo calls each node idle,
# and responding ("idle*" is not), as after a resume or the end of a job.
idle() {
  local node
  for _ in $(seq 300); do
    sleep 0.1
    for node in "$@"; do
      [ "$(sinfo -h -N -n "$node" -o '%T|%E')" = "idle|none" ] || continue 2
    done
    return
  done
  fail "not idle: $*"
}

# lastSummary: $out from the last summary's first line on, the earlier
# ones of a run that confirmed its slow nodes left out.
lastSummary() {
  out=$(awk '/^Fleet of/ { text = "" } { text = text $0 "\n" } END { printf "%s", text }' <<<"$out")
}

# counts LINE: the count line.
counts() {
  grep -qx -- "$1" <<<"$out" || fail "the count line is not '$1'"
}

# untilMarked FOLDER NODE WORDS: waits (60 s at most) until the node's task
# has told zavrix-srun the state that starts with WORDS.
untilMarked() {
  for _ in $(seq 600); do
    sleep 0.1
    grep -qs "^$3" "$work/$1"/.zavrix-srun.*/node/"$2" && return
  done
  fail "$2 did not tell '$3'"
}

# untilDone FOLDER NODE...: waits (60 s at most) until each node's task
# has told zavrix-srun that it is done.
untilDone() {
  local folder=$1 node
  shift
  for node in "$@"; do
    untilMarked "$folder" "$node" "done"
  done
}

# fault NODES [FAULT]: srun's --export of the shim's FAULT (hang by
# default) on NODES. A slow node's clock runs 1000 times as fast: its
# rates, at a thousandth of a healthy node's, stay far below the threshold
# of the slow case (0.03 of the reference, a row at 0.6 of that), and a
# healthy node's far above it, however six nodes that share the cores of a
# loaded machine slow each other down (a healthy row was seen at 0.27).
slowRatio=0.03
fault() {
  echo "--export=ALL,LD_PRELOAD=$shim,ZAVRIX_FAULT_NODE=$1,ZAVRIX_FAULT=${2:-hang},ZAVRIX_FAULT_FACTOR=1000"
}

# whileHung FOLDER NODE COMMAND...: zavrix-srun --drain into FOLDER in the
# background while NODE hangs; once the five others are done, COMMAND
# (zavrix-srun's process id in $background), then zavrix-srun's output in
# $out, expecting exit status 3.
whileHung() {
  local folder=$1 hung=$2 got=0 node others=()
  shift 2
  for node in n1 n2 n3 n4 n5 n6; do
    [ "$node" = "$hung" ] || others+=("$node")
  done
  timeout 120 "$srunScript" --slow 0 --drain "$work/$folder" -N 6 -t 5 \
    "$(fault "$hung")" >"$work/$folder.out" 2>&1 &
  background=$!
  untilDone "$folder" "${others[@]}"
  "$@"
  wait "$background" || got=$?
  background=
  out=$(cat "$work/$folder.out")
  echo "$out"
  [ "$got" -eq 3 ] || fail "exit status $got, not 3"
}

# terminate: SIGTERM to the zavrix-srun in the background.
# shellcheck disable=SC2317 # called through whileHung
terminate() {
  # The timeout that runs it would send the signal on to its whole process
  # group, a date that zavrix-srun runs just then among them: only to
  # zavrix-srun, as a user's kill does.
  pkill -TERM -P "$background"
}

case="a failed test"
fleet f 3 --runs 2 "$(fault n3 thread)"
for node in n1 n2 n3 n4 n5 n6; do
  [ "$(grep -c '^ #####' "$work/f/$node/ZAVRIX.txt")" -eq 4 ] ||
    fail "$node: not two runs of each program in its ZAVRIX.txt"
  grep -qx "Additional information - node=$node job=[0-9]*\.[0-9]*" \
    "$work/f/$node/ZAVRIX.txt" || fail "$node: no note line"
done
expect n3 '^n3 +failed '
expect n3 ' zavrixg7 +2 .* the test 2T 2op 12\.8KB could not start$'
counts '6 nodes: 1 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 5 ok, 0 not judged'
first=$(sed -n 's/^Fleet of 6 nodes of job \([0-9]*\.[0-9]*\)\. .*/\1/p' <<<"$out")

case="a results file not writable in a second job"
fleet f 3 "$(fault n2 nowrite)"
expect n2 '^n2 +failed '
expect n2 'zavrixg7 exited with status 1 in run 1 of 1$'
expect n3 '^n3 +ok '
counts '6 nodes: 1 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 5 ok, 0 not judged'
[ -s "$work/f/zavrix-srun-job-$first.txt" ] || fail "no record of job $first"
summary=$out
got=0
out=$("$report" --fleet --slow 0 "$work/f" 2>/dev/null) || got=$?
[ "$got" -eq 3 ] || fail "a later summary exits $got, not 3"
# The summary without the messages on stderr.
lines() {
  grep -Ev '^(Fleet|srun:|zavrix-srun:|/)' <<<"$1"
}
[ "$(lines "$out")" = "$(lines "$summary")" ] ||
  fail "a later summary differs: $out"
out=$("$report" --fleet --slow 0 --job "$first" "$work/f" 2>/dev/null) || :
expect n3 '^n3 +failed '
expect n2 '^n2 +ok '

case="a slow majority against a reference"
# The first job, its failed node left out, is the acceptance run. Four of
# six nodes at a thousandth of their rates make the group's median: only the
# reference finds them.
"$report" --fleet --job "$first" --save-reference "$work/reference.json" \
  "$work/f" >/dev/null 2>&1 || :
fleet s 3 --slow "$slowRatio" --reference "$work/reference.json" --drain --max-drain 4 \
  "$(fault n1:n2:n3:n4 slow)"
# (A healthy node that the load slowed in its one run may run again too.)
grep -Eqx 'zavrix-srun: [4-6] slow, run 16 times more before a drain: n1,n2,n3,n4(,.*)?' <<<"$out" ||
  fail "not said that the slow nodes run again"
screened=$(sed -n 's/^Fleet of 6 nodes of job \([0-9.]*\)\. .*/\1/p' <<<"$out")
lastSummary
confirmed=$(sed -n "s/^Fleet of 6 nodes of job $screened,\\([0-9.]*\\)\\. .*/\\1/p" <<<"$out")
[ -n "$confirmed" ] || fail "the last summary is not of run $screened and its confirmation"
grep -q "^job=$confirmed .* confirms=$screened\$" "$work/s/zavrix-srun-job-$confirmed.txt" ||
  fail "the record of run $confirmed does not say that it confirms $screened"
for node in n1 n2 n3 n4; do
  expect $node "^$node +slow .*zavrixg7 +17 "
  reason="zavrix: slow: zavrixg7: ratio 0\.0[0-2]"
  grep -Eqx "zavrix-srun: drained $node: $reason" <<<"$out" ||
    fail "$node: not said to be drained"
  grep -Eqx "drained\|$reason" <<<"$(state $node)" || fail "$node is $(state $node)"
done
for node in n5 n6; do
  [ "$(state $node)" = "idle|none" ] || fail "$node is $(state $node)"
done
counts '6 nodes: 0 failed, 0 hung, 0 missing, 4 slow, 0 incomplete, 2 ok, 0 not judged'
scontrol update nodename=n1,n2,n3,n4 state=resume
out=$("$report" --fleet --slow "$slowRatio" "$work/s" 2>/dev/null) || :
expect n1 '^n1 +ok '
# The same with the default limit: four of six is a cause they share.
idle n1 n2 n3 n4 n5 n6
fleet s 3 --slow "$slowRatio" --reference "$work/reference.json" --drain \
  "$(fault n1:n2:n3:n4 slow)"
grep -q '^zavrix-srun: 4 of 6 nodes to drain, more than --max-drain 10% (1): .*; none drained$' <<<"$out" ||
  fail "not said that none were drained"
for node in n1 n2 n3 n4 n5 n6; do
  [ "$(state $node)" = "idle|none" ] || fail "$node is $(state $node)"
done

case="a node slow in its first run only"
fleet c 0 --slow "$slowRatio" --reference "$work/reference.json" --drain "$(fault n2 slowfirst)"
grep -Eqx 'zavrix-srun: [1-6] slow, run 16 times more before a drain: (.*,)?n2(,.*)?' <<<"$out" ||
  fail "not said that n2 runs again"
lastSummary
expect n2 '^n2 +ok .*zavrixg7 +17 '
counts '6 nodes: 0 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 6 ok, 0 not judged'
grep -q drain <<<"$out" && fail "a node was drained"
[ "$(state n2)" = "idle|none" ] || fail "n2 is $(state n2)"
out=$("$report" --fleet --slow "$slowRatio" --reference "$work/reference.json" "$work/c" 2>/dev/null) ||
  fail "a later summary is not all ok: $out"

case="srun that cannot allocate"
fleet f 1 -p nosuch
grep -q '^Fleet' <<<"$out" && fail "a summary was printed"

case="a hung node among the idle ones"
idle n1 n2 n3 n4 n5 n6
scontrol update nodename=n6 state=drain reason="fan replaced"
got=0
(untilDone h n1 n4 n5 && scontrol update nodename=n3 state=drain reason="fan replaced") &
helper=$!
out=$(timeout 120 "$srunScript" --slow 0 --drain --max-drain 40% --all-idle --timeout 6 \
  "$work/h" -p local -t 5 "$(fault n2:n3)" 2>&1) || got=$?
wait "$helper"
echo "$out"
[ "$got" -eq 3 ] || fail "exit status $got, not 3"
expect n2 '^n2 +hung '
expect n2 'timed out after [67] s in run 1 of 1$'
expect n3 '^n3 +hung '
counts '5 nodes: 0 failed, 2 hung, 0 missing, 0 slow, 0 incomplete, 3 ok, 0 not judged'
grep -qx 'zavrix-srun: n3 has another reason (fan replaced), left so' <<<"$out" ||
  fail "not said that n3 was left so"
grep -Eqx 'drain(ed|ing)\|fan replaced' <<<"$(state n3)" || fail "n3 is $(state n3)"
[ ! -e "$work/h/n6" ] || fail "n6, drained, ran"
grep -Eqx 'drained\|zavrix: hung: zavrixg7: 1 of 1 runs cut short; timed out after [67] s in run 1 of 1' <<<"$(state n2)" ||
  fail "n2 is $(state n2)"
[ "$(state n6)" = "drained|fan replaced" ] || fail "n6 is $(state n6)"
scontrol update nodename=n2,n3,n6 state=resume
idle n1 n2 n3 n4 n5 n6
# A clean run into the same folder: the hung programs' blocks, cut before
# their note, stay in their run.
fleet h 0
counts '6 nodes: 0 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 6 ok, 0 not judged'

case="SIGTERM to zavrix-srun"
whileHung t n4 terminate
expect n4 '^n4 +incomplete '
expect n4 'interrupted after [0-9]+ s in run 1 of 1 \(the others finished within [0-9]+ s\)$'
counts '6 nodes: 0 failed, 0 hung, 0 missing, 0 slow, 1 incomplete, 5 ok, 0 not judged'
for _ in $(seq 100); do
  [ -z "$(squeue -h)" ] && break
  sleep 0.1
done
[ -z "$(squeue -h)" ] || fail "a job is left: $(squeue -h)"
grep -q drain <<<"$out$(state n4)" && fail "n4, interrupted, was drained"

case="scontrol refuses a drain"
install -d -o nobody -m 700 "$work/nobody"
# Copies of zavrix-srun and its task, the programs, zavrix-report and the
# shim that nobody may reach wherever the build lies (a clone in /root,
# mode 700).
install -d -m 755 "$work/bin"
install -m 755 "$srunScript" "$(dirname "$srunScript")/zavrix-srun-task" \
  "$(dirname "$srunScript")/zavrixg7" "$(dirname "$srunScript")/zavrixdpg7" \
  "$report" "$work/bin"
install -m 644 "$shim" "$work/bin"
got=0
out=$(runuser -u nobody -- env SLURM_CONF="$SLURM_CONF" timeout 120 \
  "$work/bin/zavrix-srun" --slow 0 --drain "$work/nobody" -w n3 -t 5 \
  "$(shim=$work/bin/${shim##*/} fault n3 thread)" 2>&1) ||
  got=$?
echo "$out"
[ "$got" -eq 1 ] || fail "exit status $got, not 1"
grep -q '^zavrix-srun: scontrol cannot drain n3: .*Invalid user id' <<<"$out" ||
  fail "no message saying so"
[ "$(state n3)" = "idle|none" ] || fail "n3 is $(state n3)"

case="a node set DOWN"
whileHung d n5 scontrol update nodename=n5 state=down reason=fleet-test
expect n5 '^n5 +failed '
expect n5 'node failure in run 1 of 1$'
counts '6 nodes: 1 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 5 ok, 0 not judged'
# Back in service when its slurmd answered (ReturnToService=2), then
# drained for the failure (draining while its job completes); or, where
# slurmd had not answered yet when the drain came (a loaded machine), the
# reason set by hand kept and said so, and the node left to come back to
# service by itself, never drained.
if grep -q '^zavrix-srun: n5 has another reason (fleet-test), left so$' <<<"$out"; then
  back='down\|fleet-test|idle\|none'
else
  back='drained\|zavrix: failed: .*node failure in run 1 of 1'
fi
reaches n5 "$back" || fail "n5 is $(state n5), not '$back'"

case="a health check running"
# The tasks wait for a health check on their node to end before they start
# the programs: neither would disturb the other's rates.
mkdir -p "$ZAVRIX_LOCK_DIR"
: >"$ZAVRIX_LOCK_DIR/n2.lock"
exec 7<"$ZAVRIX_LOCK_DIR/n2.lock"
flock 7
timeout 120 "$srunScript" --slow 0 "$work/l" -w n1,n2 -t 5 >"$work/l.out" 2>&1 7<&- &
background=$!
untilMarked l n2 'waiting for a health check'
[ ! -e "$work/l/n2/ZAVRIX.txt" ] || fail "n2 ran its programs during the check"
exec 7<&-
got=0
wait "$background" || got=$?
background=
out=$(cat "$work/l.out")
echo "$out"
[ "$got" -eq 0 ] || fail "exit status $got, not 0"
counts '2 nodes: 0 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 0 ok, 2 not judged'

case="two runs in one allocation"
# Every step of a job has the job's id: the second run must judge its own
# blocks, not the first one's failed test.
scontrol update nodename=n5 state=resume
idle n1 n2 n3 n4 n5 n6
got=0
# shellcheck disable=SC2016 # expanded by salloc's shell
out=$(timeout 200 salloc --immediate=30 -N 6 -t 5 bash -c '
  "$1" --slow 0 "$2" -N 6 "$3" >/dev/null 2>&1
  echo "first run: $?"
  "$1" --slow 0 "$2" -N 6 2>&1
  echo "second run: $?"' salloc "$srunScript" "$work/a" "$(fault n1 thread)" 2>&1) ||
  got=$?
echo "$out"
[ "$got" -eq 0 ] || fail "salloc exited with status $got"
grep -qx 'first run: 3' <<<"$out" || fail "the first run is not 3"
grep -qx 'second run: 0' <<<"$out" || fail "the second run is not 0"
counts '6 nodes: 0 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 6 ok, 0 not judged'
expect n1 '^n1 +ok +zavrixdpg7 +1 '
job=$(sed -n 's/^Fleet of 6 nodes of job \([0-9]*\)\.[0-9]*\. .*/\1/p' <<<"$out")
records=$(cd "$work/a" && echo zavrix-srun-job-*)
[ "$records" = "zavrix-srun-job-$job.0.txt zavrix-srun-job-$job.1.txt" ] ||
  fail "the records are $records"
out=$("$report" --fleet --slow 0 --job "$job" "$work/a" 2>/dev/null) || :
expect n1 '^n1 +failed +zavrixdpg7 +2 '
counts '6 nodes: 1 failed, 0 hung, 0 missing, 0 slow, 0 incomplete, 5 ok, 0 not judged'

finish
