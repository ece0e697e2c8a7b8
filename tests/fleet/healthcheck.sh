#!/usr/bin/env bash
# Guards against a health check that leaves a faulty node in service, takes
# a healthy one out, keeps a node drained after its fault is gone, touches a
# node drained by someone else, claims to have drained a node when
# scontrol refused or Slurm does not know it, misses a node slow against the
# reference or one whose programs crash before they write a block, judges
# the rates of a node that a job shares, or whose lines slurmd's health check
# loses. On a Slurm cluster of three loopback nodes (fleet/local-cluster.sh),
# first as an administrator tries it, by hand with SLURMD_NODENAME set (also
# as a user whom scontrol refuses), then as slurmd's HealthCheckProgram, the
# cluster started again with --healthcheck (the example wrapper of
# slurm.conf): the check is called through a script that adds the fault shim
# (one thread creation fails in zavrixg7) while the file "fault" names the
# node. Exit 77 (skip) where Slurm or munge is not installed or the user is
# not root. The daemons are stopped by their process ids however the test
# ends (cleanup.sh, which CTest also runs after a test it killed).
#
# Usage: healthcheck.sh ZAVRIX_HEALTHCHECK FAULT_SHIM [WHY_SKIPPED]
set -euo pipefail

check=$1
shim=$2
# shellcheck source=tests/fleet/helpers.sh
. "$(dirname "$0")/helpers.sh"
skipWhen "${3:-}"

requireTools "slurm-wlm munge" munged slurmctld slurmd scontrol sinfo sbatch scancel runuser
requireRoot

makeWork cluster
logs=('cluster/slurm*.log' cluster/healthcheck.log)
startCluster 3

# Each case builds on the state the ones before left: the first failure
# ends the test (abort).
# expectState NODE STATE: the node's state() is STATE.
expectState() {
  [ "$(state "$1")" = "$2" ] || abort "$1 is $(state "$1"), not $2"
}
reason='zavrix: failed: zavrixg7: the test 2T 2op 12.8KB could not start'

# By hand, as an administrator tries it: the faulty node is drained and
# resumed once the fault is gone.
capture env SLURMD_NODENAME=n1 LD_PRELOAD="$shim" ZAVRIX_FAULT_NODE=n1 \
  "$check" --drain --state-dir "$work/by-hand"
[ "$status" -eq 3 ] || abort "a faulty n1 by hand: exit status $status, not 3"
[ "$output" = "zavrix-healthcheck: n1 needs attention: ${reason#zavrix: }; drained" ] ||
  abort "a faulty n1 by hand: wrong line"
expectState n1 "drained|$reason"
capture env SLURMD_NODENAME=n1 "$check" --drain --state-dir "$work/by-hand"
[ "$status" -eq 0 ] || abort "n1 by hand: exit status $status, not 0"
[ "$output" = "zavrix-healthcheck: n1 ok; resumed" ] || abort "n1 by hand: wrong line"
expectState n1 "idle|none"

# The reference from a good check of its own (by hand, the faulty check's
# blocks are of the same job where both started in the same second, and a
# failed node is left out of a reference); zavrixg7 at a thousandth of its
# rates (the shim's clock) is slow against it, whatever the load of this
# shared machine does to its rates (at a quarter, a loaded machine's noise
# could cross the threshold) or to zavrixdpg7.
report=$(dirname "$check")/zavrix-report/zavrix-report
capture env SLURMD_NODENAME=n1 "$check" --state-dir "$work/acceptance"
[ "$status" -eq 0 ] || abort "the acceptance check: exit status $status, not 0"
"$report" --fleet --save-reference "$work/reference.json" \
  "$work/acceptance/ZAVRIX.txt" >/dev/null
[ -s "$work/reference.json" ] || abort "no reference saved"
slow=(env SLURMD_NODENAME=n1 LD_PRELOAD="$shim" ZAVRIX_FAULT_NODE=n1 ZAVRIX_FAULT=slow
  ZAVRIX_FAULT_FACTOR=1000 "$check" --drain --reference "$work/reference.json"
  --state-dir "$work/by-hand" --textfile-dir "$work/textfile")
# A node's rates vary more than its check values: slowness drains when a
# second check in a row finds it. Drained so, the node comes back only
# through a check that judged its rates and found them good.
slowReason='slow: (zavrixdpg7: [^;]*; )?zavrixg7: ratio 0\.[0-9]{2}'
capture "${slow[@]}"
[ "$status" -eq 3 ] || abort "a slow n1: exit status $status, not 3"
grep -Eqx "zavrix-healthcheck: n1 needs attention: $slowReason; not drained until the next check finds it slow too" <<<"$output" ||
  abort "a slow n1: wrong line"
expectState n1 "idle|none"
# Its ratio among the metrics, the one the line gives.
ratio=$(sed -En "s/^.*zavrixg7: ratio (0\.[0-9]{2});.*/\1/p" <<<"$output")
gauge=$(sed -n 's/^zavrix_reference_ratio{program="zavrixg7"} \([0-9.e+-]*\)$/\1/p' \
  "$work/textfile/zavrix.prom")
[ "$(printf '%.2f' "${gauge:-1}")" = "$ratio" ] ||
  abort "the ratio of zavrixg7 among the metrics is '$gauge', not the line's $ratio"
capture "${slow[@]}"
[ "$status" -eq 3 ] || abort "a slow n1 again: exit status $status, not 3"
grep -Eqx "zavrix-healthcheck: n1 needs attention: $slowReason; drained" <<<"$output" ||
  abort "a slow n1 again: wrong line"
grep -Eqx "drained\|zavrix: $slowReason" <<<"$(state n1)" || abort "n1 is $(state n1)"
capture env SLURMD_NODENAME=n1 "$check" --drain --state-dir "$work/by-hand"
[ "$output" = "zavrix-healthcheck: n1 ok; still drained for slowness, its rates not judged" ] ||
  abort "n1 checked without the reference: wrong line"
grep -Eqx "drained\|zavrix: $slowReason" <<<"$(state n1)" || abort "n1 is $(state n1)"
# A reference at a thousandth of the first one's rates, which no load of
# this machine brings a healthy node below.
python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
for g in r["groups"]:
    g["medians"] = [m / 1000 if m else m for m in g["medians"]]
json.dump(r, open(sys.argv[2], "w"))' "$work/reference.json" "$work/lenient.json"
capture env SLURMD_NODENAME=n1 "$check" --drain --reference "$work/lenient.json" \
  --state-dir "$work/by-hand"
[ "$output" = "zavrix-healthcheck: n1 ok; resumed" ] || abort "n1 not resumed"

# On a node with a job, the check says that it judged the check values
# only: the slow rates are not judged against the reference.
job=$(sbatch --parsable -w n1 -o /dev/null --wrap 'sleep 300')
# (A loaded machine's slurmctld may take seconds to start or end a job.)
reaches n1 'allocated\|none' 60 || abort "n1 is $(state n1), not allocated"
capture "${slow[@]}"
scancel "$job"
[ "$status" -eq 0 ] || abort "allocated n1: exit status $status, not 0"
[ "$output" = "zavrix-healthcheck: n1 ok (allocated: check values only)" ] ||
  abort "allocated n1: wrong line"
reaches n1 'idle\|none' 60 || abort "n1 is $(state n1), not idle"

# A user who is not a Slurm operator: scontrol refuses, and the check says so.
# Copies of the programs and zavrix-report that the check names, of the
# check naming those, and of the shim, that nobody may reach wherever the
# build lies (a clone in /root, mode 700).
install -d -o nobody -m 700 "$work/nobody"
install -d -m 755 "$work/bin"
names=()
for name in g7 dpg7 report; do
  path=$(sed -n "s/^$name='\(.*\)'\$/\1/p" "$check")
  [ -x "$path" ] || abort "$check names no $name"
  install -m 755 "$path" "$work/bin"
  names+=(-e "s|^$name='.*'\$|$name='$work/bin/${path##*/}'|")
done
sed "${names[@]}" "$check" >"$work/bin/zavrix-healthcheck"
chmod 755 "$work/bin/zavrix-healthcheck"
[ "$(grep -c "^[a-z0-9]*='$work/bin/" "$work/bin/zavrix-healthcheck")" -eq 3 ] ||
  abort "the check's copy does not name the copies"
install -m 644 "$shim" "$work/bin"
capture runuser -u nobody -- env SLURMD_NODENAME=n1 SLURM_CONF="$SLURM_CONF" \
  LD_PRELOAD="$work/bin/${shim##*/}" ZAVRIX_FAULT_NODE=n1 \
  "$work/bin/zavrix-healthcheck" --drain --state-dir "$work/nobody"
[ "$status" -eq 1 ] || abort "scontrol refused: exit status $status, not 1"
grep -q '^zavrix-healthcheck: scontrol cannot drain n1: .*Invalid user id' <<<"$output" ||
  abort "scontrol refused: no message saying so"
expectState n1 "idle|none"

# A node that Slurm does not know cannot be drained: its name is wrong.
capture env -u SLURMD_NODENAME "$check" --drain --node nosuch --state-dir "$work/by-hand"
[ "$status" -eq 1 ] || abort "an unknown node: exit status $status, not 1"
[ "$output" = "zavrix-healthcheck: Slurm knows no node 'nosuch'; give its name with --node" ] ||
  abort "an unknown node: wrong line"

# Programs that crash as they start (a processor without an instruction of
# the build) write no results file: the node needs attention, drained for
# what happened, its metrics say so, and it is resumed once they run again.
capture env SLURMD_NODENAME=n1 LD_PRELOAD="$shim" ZAVRIX_FAULT_NODE=n1 ZAVRIX_FAULT=crash \
  "$check" --drain --state-dir "$work/by-hand" --textfile-dir "$work/textfile"
[ "$status" -eq 3 ] || abort "crashing programs: exit status $status, not 3"
crash='failed; zavrixg7 killed by signal 4; zavrixdpg7 killed by signal 4'
[ "$output" = "zavrix-healthcheck: n1 needs attention: $crash; drained" ] ||
  abort "crashing programs: wrong line"
for program in zavrixg7 zavrixdpg7; do
  grep -qx "zavrix_verdict{program=\"$program\",status=\"missing\"} 1" \
    "$work/textfile/zavrix.prom" || abort "crashing programs: $program not missing in the metrics"
done
expectState n1 "drained|zavrix: $crash"

# Where Slurm cannot be asked (its controller's port closed here), the check
# judges the check values only and neither drains nor resumes: exit 1 when
# they are good (the node is not known to be ok), 3 when they are not.
sed 's/^SlurmctldPort=.*/SlurmctldPort=1/' "$SLURM_CONF" >"$work/unreachable.conf"
unasked='(Slurm could not be asked: check values only); not drained or resumed'
capture env SLURMD_NODENAME=n1 SLURM_CONF="$work/unreachable.conf" \
  "$check" --drain --state-dir "$work/by-hand"
[ "$status" -eq 1 ] || abort "Slurm unreachable: exit status $status, not 1"
[ "$output" = "zavrix-healthcheck: n1 not judged: check values ok $unasked" ] ||
  abort "Slurm unreachable: wrong line"
expectState n1 "drained|zavrix: $crash"
capture env SLURMD_NODENAME=n1 "$check" --drain --state-dir "$work/by-hand"
[ "$output" = "zavrix-healthcheck: n1 ok; resumed" ] || abort "n1 not resumed"
capture env SLURMD_NODENAME=n1 SLURM_CONF="$work/unreachable.conf" LD_PRELOAD="$shim" \
  ZAVRIX_FAULT_NODE=n1 "$check" --drain --state-dir "$work/by-hand"
[ "$status" -eq 3 ] || abort "Slurm unreachable, n1 faulty: exit status $status, not 3"
[ "$output" = "zavrix-healthcheck: n1 needs attention: ${reason#zavrix: } $unasked" ] ||
  abort "Slurm unreachable, n1 faulty: wrong line"
expectState n1 "idle|none"

# One run of the programs at a time on a node: while a zavrix run holds the
# node's lock, the check runs nothing, says so and exits 0.
exec 7<"$ZAVRIX_LOCK_DIR/n1.lock"
flock -s 7
capture env SLURMD_NODENAME=n1 "$check" --drain --state-dir "$work/by-hand"
exec 7<&-
[ "$status" -eq 0 ] || abort "a zavrix run on n1: exit status $status, not 0"
[ "$output" = "zavrix-healthcheck: n1 skipped: a zavrix run holds $ZAVRIX_LOCK_DIR/n1.lock" ] ||
  abort "a zavrix run on n1: wrong line"

# slurmd's health check, through the example wrapper of slurm.conf that the
# cluster writes; each call's node and exit status in the file "calls".
cat >"$work/faulty-check" <<EOF
#!/bin/sh
if [ "\$(cat '$work/fault' 2>/dev/null)" = "\$SLURMD_NODENAME" ]; then
  export LD_PRELOAD='$shim' ZAVRIX_FAULT_NODE=\$SLURMD_NODENAME
fi
'$check' "\$@"
status=\$?
echo "\$SLURMD_NODENAME \$status" >>'$work/calls'
exit \$status
EOF
chmod 755 "$work/faulty-check"
echo n2 >"$work/fault"
: >"$work/calls"
stopCluster
startCluster 3 --healthcheck "$work/faulty-check" --interval 3
checks=$work/cluster/healthcheck.log
# Drained by an administrator: checks that began before see an idle node
# and leave it so too.
scontrol update nodename=n3 state=drain reason="fan replaced"

# waitForCheck NODE STATUS: up to 60 s for a check of NODE that ends so,
# after those already in calls.
waitForCheck() {
  local before
  before=$(grep -c "^$1 $2$" "$work/calls" || :)
  for _ in $(seq 600); do
    [ "$(grep -c "^$1 $2$" "$work/calls" || :)" -gt "$before" ] && return
    sleep 0.1
  done
  abort "no check of $1 ended with status $2 within 60 s"
}
waitForCheck n2 3
waitForCheck n2 3
waitForCheck n1 0
waitForCheck n3 0
expectState n2 "drained|$reason"
expectState n1 "idle|none"
expectState n3 "drained|fan replaced"
grep -q " zavrix-healthcheck: n2 needs attention: .*; still drained$" \
  "$checks" || abort "no second check says n2 is still drained"
# slurmd logs the line of a check that did not end ok.
grep -q "error: health_check failed: rc:3 output:zavrix-healthcheck: n2 needs attention: " \
  "$work/cluster/slurmd-n2.log" || abort "slurmd's log of n2 has no line of its checks"
rm "$work/fault"
waitForCheck n2 0
expectState n2 "idle|none"
expectState n3 "drained|fan replaced"
grep -q " zavrix-healthcheck: n3 ok; drained by another reason, left so$" \
  "$checks" || abort "no check says it left n3 drained"
grep -qx "Additional information - node=n2 job=hc\.[0-9]*" \
  "$work/cluster/healthcheck/n2/ZAVRIX.txt" || abort "n2: no note line in its state folder"
grep -q '^zavrix_verdict{program="zavrixg7",status="ok"} 1$' \
  "$work/cluster/metrics/n2/zavrix.prom" || abort "n2: no metrics of its checks"
finish
