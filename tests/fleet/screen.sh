#!/usr/bin/env bash
# Guards against a faulty CPU that the fleet's screen misses, names on the
# wrong node or CPU, or loses on its way from zavrix-screen to the summary,
# its JSON, JUnit and metrics and the drain reason; against a node drained
# as faulty that comes back without a clean screen at the level that found
# it or deeper (a run of the programs alone, a shallower screen); against a
# screen on a node that a job shares; and against a hung or interrupted
# screen reported as anything else. On a Slurm cluster of two loopback nodes
# (fleet/local-cluster.sh), zavrix-srun --screen and zavrix-healthcheck
# --screen run a stand-in zavrix-screen: the fault seam's build on the first
# CPU of its affinity mask for 0.2 s whatever the level, with the mantissa
# fault where the file "fault" names the node, and for 600 s where the file
# "long" does. Exit 77 (skip) where Slurm or munge is not installed or the
# user is not root. The daemons are stopped by their process ids however the
# test ends (cleanup.sh, which CTest also runs after a test it killed).
#
# Usage: screen.sh ZAVRIX_SRUN ZAVRIX_HEALTHCHECK ZAVRIX_SCREEN_FAULTS [WHY_SKIPPED]
set -euo pipefail

srunScript=$1
check=$2
faults=$(realpath -- "$3")
# shellcheck source=tests/fleet/helpers.sh
. "$(dirname "$0")/helpers.sh"
skipWhen "${4:-}"
requireTools "slurm-wlm munge" munged slurmctld slurmd srun scontrol sinfo sbatch scancel
requireTools prometheus promtool
requireRoot

makeWork cluster
logs=('cluster/slurm*.log' '*/*/console.log')
startCluster 2

# Copies of zavrix-srun, its task, zavrix-report and the check beside the
# stand-in screen, which they run instead of the build's.
build=$(dirname "$srunScript")
report=$build/zavrix-report/zavrix-report
install -d -m 755 "$work/bin"
install -m 755 "$srunScript" "$build/zavrix-srun-task" "$report" "$work/bin"
cat >"$work/bin/zavrix-screen" <<EOF
#!/bin/sh
cpu=\$(sed -n 's/^Cpus_allowed_list:[[:space:]]*\([0-9]*\).*/\1/p' /proc/self/status)
seconds=0.2
n=\$#
while [ "\$n" -gt 0 ]; do
  arg=\$1
  shift
  n=\$((n - 1))
  if [ "\$arg" = --level ]; then
    shift
    n=\$((n - 1))
  else
    set -- "\$@" "\$arg"
  fi
done
[ "\$(cat '$work/long' 2>/dev/null)" != "\$SLURMD_NODENAME" ] || seconds=600
if [ "\$(cat '$work/fault' 2>/dev/null)" = "\$SLURMD_NODENAME" ]; then
  export ZAVRIX_SCREEN_FAULT="cpu=\$cpu,kind=mantissa,lane=1,bit=12"
fi
exec '$faults' --cpus "\$cpu" --seconds "\$seconds" "\$@"
EOF
chmod 755 "$work/bin/zavrix-screen"
sed -e "s|^screenProgram='.*'\$|screenProgram='$work/bin/zavrix-screen'|" \
  "$check" >"$work/bin/zavrix-healthcheck"
chmod 755 "$work/bin/zavrix-healthcheck"
grep -qx "screenProgram='$work/bin/zavrix-screen'" "$work/bin/zavrix-healthcheck" ||
  abort "the check's copy does not name the stand-in screen"

# screen FOLDER STATUS [ARGUMENT...]: zavrix-srun --screen quick into
# FOLDER on both nodes, its output in $out, expecting STATUS.
screen() {
  local folder=$1 want=$2 got=0
  shift 2
  out=$(timeout 120 "$work/bin/zavrix-srun" --screen quick "$work/$folder" -N 2 -t 5 "$@" 2>&1) ||
    got=$?
  echo "$out"
  [ "$got" -eq "$want" ] || fail "exit status $got, not $want"
}
# healthcheck NODE ARGUMENT...: the check by hand on NODE, in the state
# folder hc, its output in $output, its exit status in $status.
healthcheck() {
  local node=$1
  shift
  capture env SLURMD_NODENAME="$node" "$work/bin/zavrix-healthcheck" --drain \
    --state-dir "$work/hc" "$@"
}
# The record of the fault seam's mantissa fault on lane 1, bit 12, in every
# result: the summary's text for the CPU.
cpuText='cpu [0-9]+ \(core [0-9-]+, package [0-9-]+\): binary(32|64) triad(plus2)? [^ ]+ lane 1, mantissa bit 12, fails 10 of 10'
# The summary's line of a node, its continuation lines joined to it.
nodeLine() {
  awk -v n="$1" '$1 == n {on=1; printf "%s", $0; next} /^[^ ]/{on=0}
    on {sub(/^ +/, ""); printf " %s", $0} END {print ""}' <<<"$out"
}

case="a faulty CPU on n2, drained by zavrix-srun"
echo n2 >"$work/fault"
screen f 3 --drain
rm "$work/fault"
grep -Eq "^n2 +faulty .* $cpuText\$" <<<"$(nodeLine n2)" || fail "n2 not faulty: $(nodeLine n2)"
grep -Eq '^n1 +ok ' <<<"$(nodeLine n1)" || fail "n1 not ok: $(nodeLine n1)"
[ "$(grep -c -- '--exclusive is advised' <<<"$out")" -eq 1 ] ||
  fail "--exclusive not advised once"
run=$(sed -n 's/^Fleet of 2 nodes of job \([0-9]*\.[0-9]*\)\. .*/\1/p' <<<"$out")
grep -q "^job=$run .* screen=quick" "$work/f/zavrix-srun-job-$run.txt" ||
  fail "no record of run $run"
python3 - "$work/f/n2/zavrix-screen.jsonl" "$run" <<'EOF' || fail "n2's document"
import json, sys
[doc] = [json.loads(line) for line in open(sys.argv[1])]
assert (doc["node"], doc["run"], doc["exit_status"]) == ("n2", sys.argv[2], 3), doc
EOF
drained=$(sed -En 's/^zavrix-srun: drained n2: (zavrix: faulty: .*)$/\1/p' <<<"$out")
grep -Eqx "zavrix: faulty: $cpuText" <<<"$drained" || fail "n2 not said drained: $out"
[ "$(state n2)" = "drained|$drained" ] || fail "n2 is $(state n2)"
[ "$(state n1)" = "idle|none" ] || fail "n1 is $(state n1)"
# The same CPU in the fleet JSON and JUnit of the folder.
"$report" --fleet --job "$run" --json "$work/f" >"$work/f.json" 2>/dev/null || :
grep -Eq "$cpuText" "$work/f.json" || fail "the JSON does not name the CPU"
"$report" --fleet --job "$run" --junit "$work/f" >"$work/f.xml" 2>/dev/null || :
python3 - "$work/f.xml" "$cpuText" <<'EOF' || fail "the JUnit does not fail n2 naming its CPU"
import re, sys, xml.etree.ElementTree as ET
cases = {c.get("name"): c for c in ET.parse(sys.argv[1]).iter("testcase")}
assert cases["n1"].find("failure") is None
assert re.search(sys.argv[2], ET.tostring(cases["n2"].find("failure"), "unicode"))
EOF

case="the health check of a faulty n2"
scontrol update nodename=n2 state=resume
echo n2 >"$work/fault"
healthcheck n2 --screen medium --textfile-dir "$work/metrics"
rm "$work/fault"
[ "$status" -eq 3 ] || fail "exit status $status, not 3"
# The drain reason is the summary's text, unchanged.
drained=$(sed -En "s/^zavrix-healthcheck: n2 needs attention: (faulty: .*); drained\$/zavrix: \1/p" <<<"$output")
grep -Eqx "zavrix: faulty: $cpuText" <<<"$drained" || fail "wrong line"
[ "$(state n2)" = "drained|$drained" ] || fail "n2 is $(state n2)"
promtool check metrics <"$work/metrics/zavrix.prom" || fail "promtool refuses the metrics"
grep -Eq '^zavrix_screen[a-z_]*\{.*cpu="[0-9]+"' "$work/metrics/zavrix.prom" ||
  fail "no series of the screen's CPUs in the metrics"
[ "$(wc -l <"$work/hc/zavrix-screen.jsonl")" -eq 1 ] ||
  fail "the screen's document not appended to the state folder"

case="n2 drained as faulty, checked clean"
# Found at medium: neither the programs alone nor a quick screen resume it;
# a long one does.
for level in '' quick; do
  healthcheck n2 ${level:+--screen "$level"}
  [ "$output" = "zavrix-healthcheck: n2 ok; still drained as faulty, until a clean screen at medium or deeper" ] ||
    fail "${level:-no screen}: wrong line"
  [ "$(state n2)" = "drained|$drained" ] || fail "${level:-no screen}: n2 is $(state n2)"
done
healthcheck n2 --screen long
[ "$output" = "zavrix-healthcheck: n2 ok; resumed" ] || fail "n2 not resumed"
[ "$(state n2)" = "idle|none" ] || fail "n2 is $(state n2)"
[ ! -e "$work/hc/faulty" ] || fail "the faulty mark outlived the resume"

case="the health check of an allocated node"
job=$(sbatch --parsable -w n1 -o /dev/null --wrap 'sleep 300')
reaches n1 'allocated\|none' 60 || fail "n1 is $(state n1), not allocated"
echo n1 >"$work/fault"
healthcheck n1 --screen quick
rm "$work/fault"
scancel "$job"
[ "$output" = "zavrix-healthcheck: n1 ok (allocated: check values only; not screened)" ] ||
  fail "wrong line"
reaches n1 'idle\|none' 60 || fail "n1 is $(state n1), not idle"

case="a hung screen"
echo n1 >"$work/long"
screen h 3 --exclusive --timeout 3
grep -Eq '^n1 +hung .*timed out after [3-9] s in run 1 of 1$' <<<"$(nodeLine n1)" ||
  fail "n1 not hung: $(nodeLine n1)"
grep -Eq '^n2 +ok ' <<<"$(nodeLine n2)" || fail "n2 not ok: $(nodeLine n2)"
grep -q -- '--exclusive is advised' <<<"$out" && fail "--exclusive advised where given"

case="an interrupted screen"
timeout 120 "$work/bin/zavrix-srun" --screen quick "$work/t" -N 2 -t 5 --exclusive \
  >"$work/t.out" 2>&1 &
background=$!
# screening: whether n2 is done and n1's screen, the one working in n1's
# folder (not another build's beside this test), catches SIGTERM (bit 15 of
# its SigCgt): it is screening, and a signal now ends it with its verdict.
screening() {
  local pid
  grep -qs '^done' "$work"/t/.zavrix-srun.*/node/n2 || return 1
  for pid in $(pgrep -x zavrix-screen-f); do
    [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$(realpath -m "$work/t/n1")" ] ||
      continue
    [ $((0x$(sed -n 's/^SigCgt:\t//p' "/proc/$pid/status" 2>/dev/null || echo 0) & 0x4000)) -eq 0 ] ||
      return 0
  done
  return 1
}
started=false
for _ in $(seq 600); do
  screening && started=true && break
  sleep 0.1
done
[ "$started" = true ] || fail "n2 not done, or n1 not screening, within 60 s"
pkill -TERM -P "$background"
got=0
wait "$background" || got=$?
background=
rm "$work/long"
out=$(cat "$work/t.out")
echo "$out"
[ "$got" -eq 3 ] || fail "exit status $got, not 3"
grep -Eq '^n1 +incomplete .*interrupted after [0-9]+ s in run 1 of 1' <<<"$(nodeLine n1)" ||
  fail "n1 not interrupted: $(nodeLine n1)"
grep -q '"interrupted": true' "$work/t/n1/zavrix-screen.jsonl" ||
  fail "n1's document does not say that it was interrupted"
finish
