#!/usr/bin/env bash
# The fleet summary of many screened nodes: time and peak memory of
# zavrix-report --fleet over NODES node folders (default 1000), each holding
# a zavrix-screen.jsonl of one screen of CPUS CPUs (default 128), every CPU
# the first of the clean node's screen of zavrix-report's fixtures,
# renumbered, its rates scaled by a random factor per node (0.5-1.1, so
# some nodes are slow against the fleet); in one node of a hundred, CPU 3
# the faulty node's failing CPU 1.
#
# Usage: bench/fleet-screens.sh ZAVRIX_REPORT [NODES [CPUS]]
# For example: taskset -c 2 bench/fleet-screens.sh build/zavrix-report/zavrix-report
set -euo pipefail

report=$(realpath "$1")
nodes=${2:-1000}
cpus=${3:-128}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$here/../zavrix-report/fixtures/screens/zavrix-screen.jsonl" \
  "$work/fleet" "$nodes" "$cpus" <<'EOF_PY'
import copy, json, random, sys
from pathlib import Path

lines = Path(sys.argv[1]).read_text().splitlines()
screen = json.loads(lines[0])  # n1, clean
cpu, failing = screen["cpus"][0], json.loads(lines[1])["cpus"][1]
random.seed(1)
root = Path(sys.argv[2])
for n in range(1, int(sys.argv[3]) + 1):
    factor = random.uniform(0.5, 1.1)
    doc = copy.deepcopy(screen)
    doc["node"] = "node%05d" % n
    doc["cpus"] = []
    for c in range(int(sys.argv[4])):
        one = copy.deepcopy(failing if c == 3 and n % 100 == 0 else cpu)
        one["cpu"], one["core"] = c, c // 2
        for rate in one["rates"]:
            rate["mflops"] = round(rate["mflops"] * factor, 1)
        doc["cpus"].append(one)
    folder = root / doc["node"]
    folder.mkdir(parents=True)
    (folder / "zavrix-screen.jsonl").write_text(
        json.dumps(doc, separators=(",", ":")) + "\n")
EOF_PY
echo "$nodes node folders of $cpus CPUs, $(du -sh "$work/fleet" | cut -f1)"

# shellcheck source=bench/report-time.sh
. "$here/report-time.sh"
# The files were just written: all passes read them from the page cache.
measure "--fleet FOLDER" --fleet "$work/fleet"
measure "--fleet --json FOLDER" --fleet --json "$work/fleet"
