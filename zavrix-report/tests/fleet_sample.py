#!/usr/bin/env python3
"""Draws the sample fleet chart, zavrix-report/fleet-sample.svg: twelve
nodes n1 to n12 of job 1, each with a zavrixg7 and a zavrixdpg7 block of the
fixture grown.txt, their rates scaled per node; n5 slow at --slow 0.75, n7
with a wrong check value in zavrixg7; n13 expected but missing.

Usage: fleet_sample.py ZAVRIX_REPORT [SVG]"""

import subprocess
import sys
import tempfile
from pathlib import Path

from blocks import scaled

HERE = Path(__file__).resolve().parent
SCALES = [0.979, 1.062, 1.015, 1.078, 0.646, 1.084, 0.933, 0.919, 1.141,
          0.985, 0.978, 1.183]


def main(program, svg=str(HERE.parent / "fleet-sample.svg")):
    lines = (HERE.parent / "fixtures" / "grown.txt").read_text().splitlines(
        True)
    single, double = "".join(lines[:52]), "".join(lines[52:104])
    failed = "".join((HERE.parent / "fixtures" / "verdicts.txt").read_text()
                     .splitlines(True)[52:104])  # single, a check value of 0
    with tempfile.TemporaryDirectory() as work:
        for i, scale in enumerate(SCALES, 1):
            node = Path(work) / ("n%d" % i)
            node.mkdir()
            note = "node=n%d job=1" % i
            (node / "ZAVRIX.txt").write_text(
                scaled(failed if i == 7 else single, scale, note) +
                scaled(double, scale, note))
        expected = Path(work) / "nodes.txt"
        expected.write_text("".join("n%d\n" % i for i in range(1, 14)))
        return subprocess.run(
            [program, "--fleet", "--slow", "0.75", "--expect", str(expected),
             "--svg", str(Path(svg).resolve()), work],
            stdout=subprocess.DEVNULL).returncode != 3


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
