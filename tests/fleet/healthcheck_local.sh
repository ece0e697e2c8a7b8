#!/usr/bin/env bash
# Guards against a health check that, running as root, writes where it
# should not (through a symbolic link, into a folder others may write, a
# program planted on PATH), trusts a reference that others may have
# written, lets its state file grow without end, or writes metrics that
# node_exporter or Prometheus cannot read: the check called on
# this machine without Slurm, its metrics read by promtool and by a real
# node_exporter on a loopback port, stopped by its process id however the
# test ends; and metrics lost on a full textfile file system (a small tmpfs,
# where root may mount one) or written with the decimal comma of the
# caller's locale. Exit 77 (skip) where node_exporter or promtool is missing.
#
# Usage: healthcheck_local.sh ZAVRIX_HEALTHCHECK FAULT_SHIM [WHY_SKIPPED]
set -euo pipefail

check=$1
shim=$2
# shellcheck source=tests/fleet/helpers.sh
. "$(dirname "$0")/helpers.sh"
skipWhen "${3:-}"
requireTools "prometheus-node-exporter prometheus" prometheus-node-exporter promtool

makeWork local
logs=(exporter.log)
mounts=(full)

# runPlanted ARGUMENT...: capture, without Slurm, with a program planted on
# PATH, which the check must not start.
mkdir "$work/planted"
printf '#!/bin/sh\ntouch "%s/planted-ran"\n' "$work" >"$work/planted/zavrixg7"
chmod 755 "$work/planted/zavrixg7"
runPlanted() {
  capture env -u SLURM_CONF PATH="$work/planted:$PATH" "$@"
}

# Folders and references it must refuse, and nothing written through them.
mkdir -p "$work/elsewhere" "$work/open" "$work/group" "$work/refs"
ln -s "$work/elsewhere" "$work/link"
chmod 777 "$work/open"
chmod 770 "$work/group"
echo '{}' >"$work/refs/good.json"
ln -s good.json "$work/refs/link.json"
install -m 664 "$work/refs/good.json" "$work/refs/group.json"
install -o nobody -m 644 "$work/refs/good.json" "$work/refs/nobody.json"
# A textfile folder that a group may write lets its members replace the
# check's temporary file by a link to any file, which root would then
# write and make readable by all.
# name|state folder|textfile folder|reference|what the message says
refusals=(
  "symbolic link|$work/link|||is a symbolic link; refused"
  "writable by all|$work/open|||is writable by others than its owner; refused"
  "writable by its group|$work/group|||is writable by others than its owner; refused"
  "relative|state|||is not an absolute path"
  "textfile a symbolic link|$work/elsewhere|$work/link||is a symbolic link; refused"
  "textfile writable by its group|$work/elsewhere|$work/group||is writable by others than its owner; refused"
  "textfile writable by all|$work/elsewhere|$work/open||is writable by others than its owner; refused"
  "reference a symbolic link|$work/elsewhere||$work/refs/link.json|is a symbolic link; refused"
  "reference writable by its group|$work/elsewhere||$work/refs/group.json|is writable by others than its owner; refused"
  "reference of another user|$work/elsewhere||$work/refs/nobody.json|belongs to another user; refused"
  "reference a folder|$work/elsewhere||$work/refs|is not a file"
)
for row in "${refusals[@]}"; do
  IFS='|' read -r name folder textfile reference message <<<"$row"
  runPlanted "$check" --node n1 --state-dir "$folder" ${textfile:+--textfile-dir "$textfile"} \
    ${reference:+--reference "$reference"}
  [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1"
  grep -qF "$message" <<<"$output" || fail "$name: no message '$message': $output"
done
[ -z "$(find "$work/elsewhere" "$work/open" "$work/group" -mindepth 1)" ] ||
  fail "a refused folder was written to"

# A new state folder is made owner-only, its parents too; past the size
# the state file becomes ZAVRIX.txt.1, one older file only.
state=$work/new/state
for i in 1 2 3; do
  runPlanted "$check" --node n1 --state-dir "$state" --rotate-size 1000
  [ "$status" -eq 0 ] || fail "run $i: exit status $status: $output"
  [ "$output" = "zavrix-healthcheck: n1 ok" ] || fail "run $i: wrong line: $output"
done
for folder in "$work/new" "$state"; do
  [ "$(stat -c %a "$folder")" = 700 ] || fail "$folder is not owner-only"
done
for file in ZAVRIX.txt ZAVRIX.txt.1; do
  [ "$(grep -c '^ #####' "$state/$file")" = 2 ] ||
    fail "$file does not hold one check's two blocks"
done
files=$(cd "$state" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$files" = "./.lock ./ZAVRIX.txt ./ZAVRIX.txt.1 ./console.log ./console.log.1 " ] ||
  fail "the state folder holds $files"
[ ! -e "$work/planted-ran" ] || fail "a program on PATH was started"

# A textfile folder writable by all with the sticky bit, as /tmp: no one
# else can replace the check's files there.
mkdir -m 1777 "$work/sticky"
runPlanted "$check" --node n1 --state-dir "$state" --textfile-dir "$work/sticky"
[ "$status" -eq 0 ] || fail "sticky textfile folder: exit status $status: $output"
[ -f "$work/sticky/zavrix.prom" ] || fail "no zavrix.prom in the sticky folder"

# A textfile folder the check makes, and those above it, node_exporter's
# user may search: an owner-only one hides every series.
runPlanted "$check" --node n1 --state-dir "$state" --textfile-dir "$work/made/textfile"
[ "$status" -eq 0 ] || fail "a new textfile folder: exit status $status: $output"
for folder in "$work/made" "$work/made/textfile"; do
  [ "$(stat -c %a "$folder")" = 755 ] || fail "$folder is not searchable by all"
done

# node_exporter's textfile collector on a port nobody listens on.
mkdir -m 755 "$work/textfile"
port=$(python3 -c '
import socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1])')
prometheus-node-exporter --web.listen-address="127.0.0.1:$port" \
  --collector.disable-defaults --collector.textfile \
  --collector.textfile.directory="$work/textfile" >"$work/exporter.log" 2>&1 &
background=$!
scrape() {
  python3 -c '
import sys, time, urllib.request
for _ in range(100):
    try:
        print(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("no answer from " + sys.argv[1])' "http://127.0.0.1:$port/metrics"
}

# A faulty node's metrics: zavrixg7 not run, its 2T 2op 12.8KB rate absent.
runPlanted env SLURMD_NODENAME=n2 LD_PRELOAD="$shim" ZAVRIX_FAULT_NODE=n2 \
  "$check" --state-dir "$work/n2" --textfile-dir "$work/textfile"
[ "$status" -eq 3 ] || fail "faulty n2: exit status $status, not 3"
[ "$output" = "zavrix-healthcheck: n2 needs attention: failed: zavrixg7: the test 2T 2op 12.8KB could not start" ] ||
  fail "faulty n2: wrong line: $output"
prom=$work/textfile/zavrix.prom
[ "$(ls -A "$work/textfile")" = zavrix.prom ] || fail "the textfile folder holds $(ls -A "$work/textfile")"
[ "$(stat -c %a "$prom")" = 644 ] || fail "zavrix.prom cannot be read by node_exporter"
promtool check metrics <"$prom" || fail "promtool finds problems in zavrix.prom"
metrics=$(scrape)
# name|a series that must be there, as node_exporter gives it (anchored)
expected=(
  'verdict not run|zavrix_verdict{program="zavrixg7",status="not run"} 1'
  'verdict ok|zavrix_verdict{program="zavrixdpg7",status="ok"} 1'
  'not ok|zavrix_verdict{program="zavrixg7",status="ok"} 0'
  'rate|zavrix_rate_flops{bytes="12800000",kernel="32op",program="zavrixdpg7",threads="8"} [0-9.e+]+'
  'time|zavrix_run_timestamp_seconds{program="zavrixg7"} [0-9.e+]+'
  'read whole|node_textfile_scrape_error 0'
)
for row in "${expected[@]}"; do
  IFS='|' read -r name series <<<"$row"
  pattern=${series//\{/\\\{}
  grep -Eq "^${pattern//\}/\\\}}$" <<<"$metrics" ||
    fail "$name: node_exporter has no $series"
done
[ "$(grep -c '^zavrix_rate_flops{.*program="zavrixg7"' <<<"$metrics")" = 23 ] ||
  fail "not 23 rates of zavrixg7, one test not run"
[ "$(grep -c '^zavrix_rate_flops{.*program="zavrixdpg7"' <<<"$metrics")" = 24 ] ||
  fail "not 24 rates of zavrixdpg7"
if grep -q '^zavrix_rate_flops{bytes="12800",kernel="2op",program="zavrixg7",threads="2"}' <<<"$metrics"; then
  fail "a rate of the test that did not run"
fi
grep -q '^zavrix_reference_ratio' <<<"$metrics" && fail "a ratio without a reference"

# Without Slurm, whether a job shares the node is not known: against the
# reference of a good check, zavrixg7 at a quarter of its rates is not
# judged slow, the check values alone are, and the check says so, exit 1;
# no ratio among the metrics. (On the cluster, healthcheck.sh judges it.)
"$(dirname "$check")/zavrix-report/zavrix-report" --fleet \
  --save-reference "$work/reference.json" "$state/ZAVRIX.txt" >/dev/null
runPlanted env SLURMD_NODENAME=n2 LD_PRELOAD="$shim" ZAVRIX_FAULT_NODE=n2 ZAVRIX_FAULT=slow \
  "$check" --state-dir "$work/n2" --textfile-dir "$work/textfile" \
  --reference "$work/reference.json"
[ "$status" -eq 1 ] || fail "n2 without Slurm: exit status $status, not 1"
[ "$output" = "zavrix-healthcheck: n2 not judged: check values ok (Slurm could not be asked: check values only)" ] ||
  fail "n2 without Slurm: wrong line: $output"
promtool check metrics <"$prom" || fail "promtool finds problems in zavrix.prom"
metrics=$(scrape)
grep -q '^zavrix_reference_ratio' <<<"$metrics" && fail "a ratio of rates not judged"
grep -q '^zavrix_verdict{program="zavrixg7",status="ok"} 1$' <<<"$metrics" ||
  fail "the slow zavrixg7's block is not ok"

# A program that wrote no block (its results file could not be opened):
# its verdict "missing", none of its rates; the other's all there.
runPlanted env SLURMD_NODENAME=n2 LD_PRELOAD="$shim" ZAVRIX_FAULT_NODE=n2 ZAVRIX_FAULT=nowrite \
  "$check" --state-dir "$work/n2" --textfile-dir "$work/textfile"
[ "$status" -eq 3 ] || fail "n2 without results: exit status $status, not 3: $output"
promtool check metrics <"$prom" || fail "promtool finds problems in zavrix.prom"
metrics=$(scrape)
grep -q '^zavrix_verdict{program="zavrixg7",status="missing"} 1$' <<<"$metrics" ||
  fail "zavrixg7 without results is not missing"
grep -q '^zavrix_rate_flops{.*program="zavrixg7"' <<<"$metrics" &&
  fail "rates of zavrixg7, which wrote none"
[ "$(grep -c '^zavrix_rate_flops{.*program="zavrixdpg7"' <<<"$metrics")" = 24 ] ||
  fail "not 24 rates of zavrixdpg7 beside a missing zavrixg7"

# Started in a locale that writes decimals with a comma ("0,217"): every
# number of the metrics still has a '.', and node_exporter reads them.
# One of the system's, else one made in the test's folder.
comma=(LC_ALL=de_DE.UTF-8)
case $(locale -a 2>/dev/null) in
*de_DE.utf8* | *de_DE.UTF-8*) ;;
*)
  comma=(LOCPATH="$work/locales" LC_ALL=de_DE.UTF-8)
  mkdir "$work/locales"
  localedef -i de_DE -f UTF-8 "$work/locales/de_DE.UTF-8" >/dev/null 2>&1 ||
    comma=()
  ;;
esac
if [ "${#comma[@]}" -eq 0 ]; then
  echo "SKIP: a decimal comma: no de_DE locale, and localedef cannot make one"
else
  [ "$(env "${comma[@]}" locale decimal_point)" = , ] ||
    fail "${comma[*]} has no decimal comma"
  runPlanted env "${comma[@]}" "$check" --node n1 --state-dir "$state" \
    --textfile-dir "$work/textfile"
  [ "$status" -eq 0 ] || fail "in ${comma[*]}: exit status $status: $output"
  promtool check metrics <"$prom" || fail "in ${comma[*]}: promtool finds problems in zavrix.prom"
  metrics=$(scrape)
  grep -Eq '^zavrix_run_duration_seconds\{program="zavrixg7"\} [0-9]+(\.[0-9]+)?(e[+-]?[0-9]+)?$' <<<"$metrics" ||
    fail "in ${comma[*]}: no duration of zavrixg7: $(grep duration "$prom")"
  grep -q '^node_textfile_scrape_error 0$' <<<"$metrics" ||
    fail "in ${comma[*]}: node_exporter cannot read zavrix.prom"
fi

# A full textfile file system: the last whole file stays, readable, and
# the check says it could not write it.
full=$work/full
mkdir -m 755 "$full"
if mount -t tmpfs -o size=16k,mode=755 tmpfs "$full" 2>/dev/null; then
  runPlanted "$check" --node n1 --state-dir "$state" --textfile-dir "$full"
  [ "$status" -eq 0 ] || fail "a tmpfs textfile folder: exit status $status: $output"
  cp "$full/zavrix.prom" "$work/whole.prom"
  dd if=/dev/zero of="$full/filler" bs=1k 2>/dev/null || :
  runPlanted "$check" --node n1 --state-dir "$state" --textfile-dir "$full"
  [ "$status" -eq 1 ] || fail "a full disk: exit status $status, not 1"
  [ "$output" = "zavrix-healthcheck: cannot write $full/zavrix.prom: No space left on device" ] ||
    fail "a full disk: wrong line: $output"
  cmp -s "$full/zavrix.prom" "$work/whole.prom" || fail "a full disk: zavrix.prom was not kept"
  [ "$(stat -c %a "$full/zavrix.prom")" = 644 ] || fail "a full disk: zavrix.prom not 644"
  files=$(find "$full" -mindepth 1 -printf '%f ' | tr ' ' '\n' | sort | tr '\n' ' ')
  [ "$files" = "filler zavrix.prom " ] || fail "a full disk: the folder holds $files"
  umount "$full"
else
  echo "SKIP: a full disk: cannot mount a tmpfs here (not root, or not allowed)"
fi

finish
