#!/usr/bin/env bash
# Guards against zavrix-srun taking a misplaced option for the results
# folder, running the nodes before it refuses a wrong value of its own
# options, or without its task, a task count that would run the programs twice on a node or
# nodes named beside --all-idle, failing on a folder whose name starts
# with '-', and an exported CDPATH sending its cd elsewhere (the folder's
# name read as two lines, or the programs beside it replaced by those on
# PATH), a screen given a reference or runs, or --all-idle running on a
# node that sinfo does not call idle
# or outside the default partition; and --drain draining a slow node
# without running it again, or one that could not run again. A stand-in
# srun runs the task once, as node n1, with the real programs and
# zavrix-report.
#
# Usage: srun_args.sh ZAVRIX_SRUN [WHY_SKIPPED]
set -euo pipefail

# shellcheck source=tests/fleet/helpers.sh
. "$(dirname "$0")/helpers.sh"
skipWhen "${2:-}"
build=$(cd -- "$(dirname -- "$1")" && pwd)
makeWork local

# srun and scontrol as one node of a cluster: srun notes its options on a
# line, drops them and runs the command that follows them (sh -c TASK ...) as
# step 7.N, N the calls before it; with SRUN_FAILED=NODE... it tells of a
# failed task on each NODE in the state folder instead, and exits 1; the
# step SRUN_REFUSED cannot be allocated; scontrol notes the drains in
# DRAINED. With SLURM_HANG the controller does not answer.
mkdir "$work/slurm"
cat >"$work/slurm/srun" <<'EOF'
#!/bin/sh
called=
for arg; do
  called="$called $arg"
  [ "$arg" != sh ] || break
done
echo "${called# }" >>"$SRUN_CALLS"
step=$(($(wc -l <"$SRUN_CALLS") - 1))
if [ "$step" = "${SRUN_REFUSED:-}" ]; then
  echo "srun: error: Unable to allocate resources" >&2
  exit 1
fi
while [ "$1" != sh ]; do shift; done
if [ -n "${SRUN_FAILED:-}" ]; then
  echo 7.0 >"$6/nodes"
  for node in $SRUN_FAILED; do
    echo "$node" >>"$6/nodes"
    echo "failed 1 zavrixg7 exited with status 1" >"$6/node/$node"
  done
  exit 1
fi
SLURM_JOB_ID=7 SLURM_STEP_ID=$step SLURMD_NODENAME=n1 SLURM_PROCID=0 \
  SLURM_STEP_NODELIST=n1 exec "$@"
EOF
cat >"$work/slurm/scontrol" <<'EOF'
#!/bin/sh
case "$*" in
'show hostnames'*) echo n1 && exit ;;
esac
[ -z "${SLURM_HANG:-}" ] || exec sleep 600
case "$*" in
update*drain*) echo "${2#nodename=}" >>"$DRAINED" ;;
esac
EOF
# sinfo: the default partition local beside gpu, in local n1 idle, n2
# drained and n3 idle but not responding.
cat >"$work/slurm/sinfo" <<'EOF'
#!/bin/sh
[ -z "${SLURM_HANG:-}" ] || exec sleep 600
case "$*" in
*%P*) printf 'gpu\nlocal*\n' ;;
*'-p local'*) printf 'n1 idle\nn2 drained\nn3 idle*\n' ;;
esac
EOF
chmod +x "$work/slurm/srun" "$work/slurm/scontrol" "$work/slurm/sinfo"
export PATH="$work/slurm:$PATH" SRUN_CALLS="$work/calls" DRAINED="$work/drained"
# The build tree by a relative name, which CDPATH could send elsewhere.
ln -s "$build" "$work/b"
mkdir -p "$work/cdpath/b" "$work/cdpath/results" "$work/cdpath/-res"

# name|arguments|exit status|what stderr holds|the folder with n1's
# results|what srun was given
cases=(
  "leading dash|-res|2|'-res' is not a results folder.*written ./-res|"
  "misplaced option|-N 3 results|2|'-N' is not a results folder|"
  "ratio above 1|--slow 2 results|2|--slow needs a ratio from 0 to 1, not '2'|"
  "ratio not a number|results --slow=0.7x|2|--slow needs a ratio|"
  "no runs|--runs 0 results|2|--runs needs a whole number of at least 1, not '0'|"
  "no time|results --timeout 1.5|2|--timeout needs a whole number of seconds|"
  "tasks per node|results --ntasks-per-node=2 -N 3|2|'--ntasks-per-node=2' is not for zavrix-srun|"
  "tasks|results -n 2|2|'-n' is not for zavrix-srun|"
  "nodes with every idle one|--all-idle results -p batch --nodelist=n1|2|'--nodelist=n1' is not for --all-idle|"
  "drain limit not a number|--max-drain 1.5 results|2|--max-drain needs a number of nodes|"
  "drain limit with a leading zero|results --max-drain=010%|2|--max-drain needs a number of nodes|"
  "screen level not a level|--screen fast results|2|--screen needs a level, quick, medium or long, not 'fast'|"
  "screen with a reference|--screen quick --reference high.json results|2|--reference is for the programs' rates, not for --screen|"
  "screen with runs|results --screen=long --runs 2|2|--runs is for the programs, not for --screen|"
  "dot slash|./-res|0||-res"
  "CDPATH|results -N 1|0||results"
  "every idle node of the default partition|--all-idle results|0||results|--nodelist=n1 -N 1 sh"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name arguments status message folder given <<<"$row"
  rm -rf -- "$work/-res" "$work/results" "$work/calls"
  got=0
  # shellcheck disable=SC2086 # the arguments are words
  (cd "$work" && CDPATH="$work/cdpath" b/zavrix-srun $arguments \
    >"$work/out" 2>"$work/err") || got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status"
  [ -z "$message" ] || grep -Eq -- "$message" "$work/err" ||
    fail "$name: stderr does not match $message: $(cat "$work/err")"
  if [ -z "$folder" ]; then
    [ ! -e "$work/calls" ] || fail "$name: srun was started"
    if [ -e "$work/-res" ] || [ -e "$work/results" ]; then
      fail "$name: a folder was made"
    fi
  else
    [ "$(grep -cs '^ #####' "$work/$folder/n1/ZAVRIX.txt")" = 2 ] ||
      fail "$name: not a block of each program in $folder/n1/ZAVRIX.txt"
    grep -Eq '^1 nodes?: .* 0 ok, 1 not judged$' "$work/out" ||
      fail "$name: no summary of one ok node: $(cat "$work/out")"
  fi
  [ -z "$given" ] || grep -qF -- "$given" "$work/calls" ||
    fail "$name: srun was given $(cat "$work/calls")"
  [ -z "$(find "$work/cdpath" -mindepth 2)" ] ||
    fail "$name: results written under CDPATH"
done
# A copy of zavrix-srun without its task beside it (nor an installation's
# libexec/zavrix) runs nothing and says so.
mkdir "$work/alone"
cp "$build/zavrix-srun" "$work/alone"
rm -f -- "$work/calls"
got=0
(cd "$work" && alone/zavrix-srun lone >"$work/out" 2>"$work/err") || got=$?
[ "$got" -eq 2 ] || fail "no task: exit status $got, not 2"
grep -q '^zavrix-srun: zavrix-srun-task is neither beside it nor in ' "$work/err" ||
  fail "no task: not said: $(cat "$work/err")"
if [ -e "$work/calls" ] || [ -e "$work/lone" ]; then
  fail "no task: srun was started, or a folder made"
fi

# More nodes to drain than --max-drain, a share of the nodes or a number:
# none drained, said so, exit 3, as for a wrong reference or a software
# fault that all share; within it, each one, at once. n1's good blocks are those of
# the last case above, in the same run 7.0.
# name|failed nodes|--max-drain|exit status|drained
drains=(
  "beyond the default share|n1 n2|10%|3|"
  "beyond a number|n1 n2 n3|2|3|"
  "within a share|n1 n2 n3|100%|3|n1 n2 n3"
  "one node, within the default|n1||3|n1"
  "none allowed|n1|0|3|"
)
for row in "${drains[@]}"; do
  IFS='|' read -r name nodes limit status drained <<<"$row"
  : >"$work/drained"
  rm -f -- "$work/calls"
  got=0
  (cd "$work" && SRUN_FAILED=$nodes b/zavrix-srun --drain \
    ${limit:+--max-drain "$limit"} results >"$work/out" 2>"$work/err") || got=$?
  [ "$got" -eq "$status" ] || fail "$name: exit status $got, not $status"
  # Failed nodes are drained as they are, never run again first.
  [ "$(wc -l <"$work/calls")" -eq 1 ] || fail "$name: srun started more than once"
  [ "$(tr '\n' ' ' <"$work/drained")" = "${drained:+$drained }" ] ||
    fail "$name: drained $(cat "$work/drained"), not $drained"
  [ -n "$drained" ] || grep -q 'more than --max-drain.*none drained$' "$work/out" ||
    fail "$name: not said: $(cat "$work/out")"
done

# A controller that does not answer after a failed task: zavrix-srun ends
# with the summary, drains nothing and says so, exit 1.
got=0
(cd "$work" && SRUN_FAILED=n1 SLURM_HANG=1 timeout 100 b/zavrix-srun --drain \
  results >"$work/out" 2>"$work/err") || got=$?
[ "$got" -eq 1 ] || fail "no answer: exit status $got, not 1"
grep -Eq '^n1 +failed ' "$work/out" ||
  fail "no answer: no summary of n1 failed: $(cat "$work/out")"
grep -qx 'zavrix-srun: sinfo did not tell the reason of n1 within [0-9]* s; not drained' \
  "$work/err" || fail "no answer: not said: $(cat "$work/err")"

# n1 slow against a reference of ten times its rates, with --drain: run
# again in a step of its own, with the same options and only its own node,
# then drained, still slow in the summary of both runs; when that step
# cannot be allocated, not drained, said so. Exit status 3 either way.
# (The reference from n1's results file alone: the records of the folder
# call n1 failed, which leaves it out of a reference.)
"$build/zavrix-report/zavrix-report" --fleet --save-reference "$work/rates.json" \
  "$work/results/n1/ZAVRIX.txt" >/dev/null 2>&1 || :
sed -E 's/^( +[0-9]+)\.([0-9])(,?)$/\10.\2\3/' "$work/rates.json" >"$work/high.json"
# name|the step refused|drained|what the output holds
confirms=(
  "not run again|1||^zavrix-srun: n1 is slow, not confirmed by more runs; not drained$"
  "confirmed|2|n1|^zavrix-srun: drained n1: zavrix: slow: "
)
for row in "${confirms[@]}"; do
  IFS='|' read -r name refused drained message <<<"$row"
  rm -rf -- "$work/slow" "$work/calls"
  : >"$work/drained"
  got=0
  (cd "$work" && SRUN_REFUSED=$refused b/zavrix-srun --drain --reference high.json \
    slow -p batch >"$work/out" 2>"$work/err") || got=$?
  [ "$got" -eq 3 ] || fail "$name: exit status $got, not 3"
  grep -qx 'zavrix-srun: 1 slow, run 16 times more before a drain: n1' "$work/out" ||
    fail "$name: not said that n1 runs again: $(cat "$work/out")"
  grep -Eq -- "$message" "$work/out" || fail "$name: not said: $(cat "$work/out")"
  [ "$(tr '\n' ' ' <"$work/drained")" = "${drained:+$drained }" ] ||
    fail "$name: drained $(cat "$work/drained"), not $drained"
  [ "$(sed -n 2p "$work/calls")" = "--no-kill --ntasks-per-node=1 -p batch -N 1 --nodelist=n1 sh" ] ||
    fail "$name: the second step was given $(sed -n 2p "$work/calls")"
done
# The confirmed run, the last: its record names the run it confirms, and
# n1 ran 17 times.
grep -q '^job=7\.1 .* runs=16 timeout=4800 .* confirms=7\.0$' "$work/slow/zavrix-srun-job-7.1.txt" ||
  fail "confirmed: the record of 7.1 is $(cat "$work/slow/zavrix-srun-job-7.1.txt")"
[ "$(grep -c '^ #####' "$work/slow/n1/ZAVRIX.txt")" = 34 ] ||
  fail "confirmed: not 17 runs of each program"
finish
