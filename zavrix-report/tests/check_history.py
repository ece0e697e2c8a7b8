#!/usr/bin/env python3
"""Guards against a node's history that hides a slow decline: jobs out of
order, a job's runs not taken by their median, a baseline other than the
first three jobs, a line that a terminal of 80 columns wraps (a job named
by its date, or by a note), or a chart without a line per test. A node's results file
made of a fixture's block, its rates scaled down job by job, the jobs written
out of order and one run twice, read by zavrix-report --history --svg: the
table's ratios and the chart's lines, parsed as XML.

Usage: check_history.py FIXTURES OUTPUT_DIR PROGRAM [ARG...]
PROGRAM ARG... is the command that starts zavrix-report (an emulator and its
options may come first)."""

import datetime
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

from blocks import scaled

SVG = "{http://www.w3.org/2000/svg}"
DATE = "Tue Dec 22 06:23:32 2026"


def block(template, day, job, scale):
    """The block of template dated day of December, its rates scaled."""
    when = datetime.datetime(2026, 12, day, 6, 0, 0)
    date = when.strftime("%a %b ") + "%2d" % day + when.strftime(
        " %H:%M:%S %Y")
    return scaled(template.replace(DATE, date), scale, "node=n1 job=%s" % job)


def main(fixtures, out, *program):
    lines = (Path(fixtures) / "grown.txt").read_text().splitlines(True)
    template = "".join(lines[:52])  # its first block, zavrixg7's
    # job, day, scale of each run: j2 ran three times, its median run (not
    # its mean) is 1.0.
    runs = [("j4", 4, 0.9), ("j1", 1, 1.0), ("j2", 2, 1.3), ("j2", 2, 1.0),
            ("j2", 2, 0.95), ("j3", 3, 1.0), ("j6", 6, 0.7), ("j5", 5, 0.8)]
    folder = Path(out) / "history-n1"
    folder.mkdir(parents=True, exist_ok=True)
    (folder / "ZAVRIX.txt").write_text(
        "".join(block(template, day, job, s) for job, day, s in runs))
    chart = Path(out) / "history.svg"
    run = subprocess.run([*program, "--history", "--svg", str(chart),
                          str(folder)], capture_output=True, text=True)
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    expect(run.returncode == 0, "exit status %d: %s" % (run.returncode,
                                                        run.stderr))
    rows = [l.split() for l in run.stdout.splitlines()
            if re.match(r"2026-12-0\d ", l)]
    got = [(r[2], r[3], r[5]) for r in rows]
    expect(got == [("j1", "1", "1.00"), ("j2", "3", "1.00"),
                   ("j3", "1", "1.00"), ("j4", "1", "0.90"),
                   ("j5", "1", "0.80"), ("j6", "1", "0.70")],
           "jobs, runs and ratios: %s\n%s" % (got, run.stdout))
    # Under each job, its tests' ratios in the programs' rows and columns.
    text = run.stdout.splitlines()
    wide = [l for l in text if len(l) >= 80]
    expect(not wide, "lines a terminal of 80 columns wraps: %s" % wide)
    at = next((i for i, l in enumerate(text) if "  j6  " in l), -10)
    expect(text[at + 1:at + 5] == [" %dT " % n + "    0.70" * 6
                                   for n in (1, 2, 4, 8)],
           "j6's tests: %s" % text[at + 1:at + 5])

    # Blocks whose notes name no job: each a job of its date, which the
    # Date column shows, so the Job column says "-" and the lines fit.
    plain = subprocess.run([*program, "--history",
                            str(Path(fixtures) / "grown.txt")],
                           capture_output=True, text=True).stdout.splitlines()
    jobs = [l.split()[2] for l in plain if re.match(r"2026-12-22 ", l)]
    expect(len(jobs) == 2 and set(jobs) == {"-"},
           "jobs of blocks without one: %s" % jobs)
    wide = [l for l in plain if len(l) >= 80]
    expect(not wide, "lines a terminal of 80 columns wraps: %s" % wide)

    root = ET.parse(chart).getroot()  # raises on malformed XML
    panels = [g for g in root.iter(SVG + "g") if g.get("class") == "panel"]
    expect(len(panels) == 1, "%d panels for one program" % len(panels))
    lines = panels[0].findall(SVG + "polyline") if panels else []
    tests = [l for l in lines if l.get("class") == "test"]
    expect(len(tests) == 24, "%d lines of tests" % len(tests))
    medians = [l for l in lines if l.get("class") == "median"]
    expect(len(medians) == 1, "%d median lines" % len(medians))
    for line in lines:
        points = [tuple(map(float, p.split(",")))
                  for p in line.get("points").split()]
        expect(len(points) == 6, "%s: %d points for 6 jobs"
               % (line.get("data-test"), len(points)))
        # Left to right in time, each job lower than the one before from j4.
        expect([x for x, _ in points] == sorted(x for x, _ in points),
               "%s: points out of order" % line.get("data-test"))
        ys = [y for _, y in points]
        expect(ys[3] < ys[4] < ys[5], "%s: the decline is not drawn"
               % line.get("data-test"))

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
