#!/usr/bin/env bash
# The wall time of a whole zavrix-screen at each level, on this machine.
#   bench/screen-levels.sh BUILD_DIR [CPUS] [LEVEL...]
# BUILD_DIR holds a build of this tree (its screen/zavrix-screen). CPUS is
# the list to screen (default: every CPU of the affinity mask); LEVEL the
# levels to time (default quick and medium: long takes 15 minutes). A
# level's time is the whole screen's, half of it shared by the CPUs one at a
# time, so that a few CPUs time a long screen of many nearly as well. Prints
# a row per level: the level, the CPUs, the wall time and the screen's
# verdict line.
set -euo pipefail
screen=$(cd "$1" && pwd)/screen/zavrix-screen
cpus=${2:-}
shift $(($# < 2 ? $# : 2))
[ $# -gt 0 ] || set -- quick medium
folder=$(mktemp -d)
trap 'rm -rf -- "$folder"' EXIT
echo "| level | CPUs | wall time | summary |"
echo "|---|---|---|---|"
for level in "$@"; do
  start=$(date +%s.%N)
  status=0
  (cd "$folder" && "$screen" --level "$level" ${cpus:+--cpus "$cpus"} >out) || status=$?
  wall=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
  count=$(grep -c '^cpu ' "$folder/out" || :)
  echo "| $level | $count | $wall s | $(tail -n 1 "$folder/out" | cut -d'(' -f1)(exit $status) |"
done
