#!/usr/bin/env bash
# The fleet summary of many nodes: time and peak memory of zavrix-report
# --fleet over NODES node folders (default 10000), each holding a ZAVRIX.txt
# with the two real blocks of a zavrixg7 and a zavrixdpg7 run, the rates
# scaled by a random factor per node (0.6-1.1, so some nodes are slow) and
# one node in a hundred with a check value of 0. Also the same files as a
# --files-from list, and --json.
#
# Usage: bench/fleet.sh ZAVRIX_REPORT [NODES]
# For example: taskset -c 2 bench/fleet.sh build/zavrix-report/zavrix-report
set -euo pipefail

report=$(realpath "$1")
nodes=${2:-10000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$here/../zavrix-report/fixtures/grown.txt" "$work/fleet" "$nodes" <<'EOF'
import random, re, sys
from pathlib import Path

text = Path(sys.argv[1]).read_text()
starts = [m.start() for m in re.finditer(r"^ #{53}$", text, re.M)]
blocks = [text[starts[0]:starts[1]], text[starts[1]:starts[2]]]
random.seed(1)

def scaled(block, factor, zero):
    lines, section, out = block.split("\n"), None, []
    for line in lines:
        if line == " MFLOPS":
            section = "rates"
        elif line.startswith(" Results"):
            section = "checks"
        elif section and re.match(r"^ [1248]T ", line):
            values = [int(v) for v in line[4:].split()]
            if section == "rates":
                values = [round(v * factor) for v in values]
            elif zero and line.startswith(" 2T"):
                values[0] = 0
            line = line[:4] + "".join("%8d" % v for v in values)
        out.append(line)
    return "\n".join(out)

root = Path(sys.argv[2])
for n in range(1, int(sys.argv[3]) + 1):
    folder = root / ("node%05d" % n)
    folder.mkdir(parents=True)
    factor = random.uniform(0.6, 1.1)
    (folder / "ZAVRIX.txt").write_text(
        scaled(blocks[0], factor, n % 100 == 0) + scaled(blocks[1], factor, False))
EOF
find "$work/fleet" -name ZAVRIX.txt >"$work/list"
echo "$nodes node folders, $(du -sh "$work/fleet" | cut -f1)"

# shellcheck source=bench/report-time.sh
. "$here/report-time.sh"
# The files were just written: all passes read them from the page cache.
measure "--fleet FOLDER" --fleet "$work/fleet"
measure "--fleet --files-from LIST" --fleet --files-from "$work/list"
measure "--fleet --json FOLDER" --fleet --json "$work/fleet"
