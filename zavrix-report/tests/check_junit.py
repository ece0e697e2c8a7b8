#!/usr/bin/env python3
"""Guards against a JUnit report that a CI dashboard cannot read or that
shows a faulty node as passed: a fleet made of the fixtures (sound, failed,
cut, slow, missing nodes, a name with XML's special characters and one with
characters that XML cannot hold) summed up by zavrix-report --fleet --junit,
parsed by xml.etree and, where Debian's python3-junitparser is installed, by
that JUnit reader too.

Usage: check_junit.py FIXTURES OUTPUT_DIR PROGRAM [ARG...]
PROGRAM ARG... is the command that starts zavrix-report (an emulator and its
options may come first)."""

import json
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET
from pathlib import Path

from blocks import scaled


def make_fleet(fixtures, folder):
    shutil.rmtree(folder, ignore_errors=True)
    grown = (fixtures / "grown.txt").read_text()
    nodes = {"n1": grown, "n2": grown, "n3": grown, "a&b<c\"d": grown,
             "n\uffffx\ufffe": grown,
             "n4": (fixtures / "verdicts.txt").read_text(),
             "n5": (fixtures / "cut.txt").read_text(),
             "n6": (fixtures / "not-results.txt").read_text(),
             "s1": scaled(grown, 0.5),
             # Slow in one thread row; hung per its job's record while slow;
             # its first run alone, of zavrixg7 only.
             "r1": scaled(grown, 0.01, rows="8"),
             "h1": scaled(grown, 0.5),
             "g1": grown[:grown.index(" ####", 10)]}
    for node, text in nodes.items():
        (folder / node).mkdir(parents=True)
        (folder / node / "ZAVRIX.txt").write_text(text)
    (folder / "nodes.txt").write_text("n1\nn7\n")
    (folder / "zavrix-srun-job-9.txt").write_text(
        "# zavrix-srun 1: how each node of job 9 ended\n"
        "job=9 date=2026-12-23T00:00:00\n"
        "h1\thung\ttimed out after 300 s in run 1 of 1\n")


# A real JUnit reader, in this interpreter or in Debian's, which has it
# where python3-junitparser is installed: the failures it reads, sorted,
# and the number of cases.
JUNITPARSER = """
import json, sys
import junitparser
xml = junitparser.JUnitXml.fromfile(sys.argv[1])
cases = [(suite.name, case) for suite in xml for case in suite]
print(json.dumps({"cases": len(cases), "failures": sorted(
    [name, case.name, r.type] for name, case in cases for r in case.result
    if isinstance(r, junitparser.Failure))}))
"""


def read_with_junitparser(report):
    for python in (sys.executable, "/usr/bin/python3"):
        try:
            run = subprocess.run([python, "-c", JUNITPARSER, str(report)],
                                 capture_output=True, text=True)
        except OSError:
            continue
        if run.returncode == 0:
            return json.loads(run.stdout)
    return None


# Every test case that fails: (suite, node, failure type, message start).
FAILURES = {
    ("zavrixg7 AMD EPYC", "n4", "failed", "failed: errors in 1T 32op 12.8KB"),
    ("zavrixdpg7 AMD EPYC", "n5", "incomplete",
     "incomplete: 1 of 1 runs cut short"),
    ("zavrixdpg7 AMD EPYC", "s1", "slow", "slow: ratio 0.50, below 0.85"),
    ("zavrixg7 AMD EPYC", "s1", "slow", "slow: ratio 0.50, below 0.85"),
    ("missing", "n6", "missing", "missing: no block in the results file"),
    ("missing", "n7", "missing", "missing"),
    # The row that is slow, and its threshold, not the ratio over all tests.
    ("zavrixdpg7 AMD EPYC", "r1", "slow",
     "slow: the 8-thread tests at 0.01, below 0.51"),
    ("zavrixg7 AMD EPYC", "r1", "slow",
     "slow: the 8-thread tests at 0.01, below 0.51"),
    # The node's status, what the record says last.
    ("zavrixdpg7 AMD EPYC", "h1", "hung",
     "hung: slow (ratio 0.50, below 0.85); timed out after 300 s"),
    ("zavrixg7 AMD EPYC", "h1", "hung",
     "hung: slow (ratio 0.50, below 0.85); timed out after 300 s"),
    # A node of the fleet without a run of the suite's program: missing, or
    # its status where worse.
    ("zavrixdpg7 AMD EPYC", "g1", "missing", "missing: no zavrixdpg7 results"),
    ("zavrixdpg7 AMD EPYC", "n4", "failed", "failed: no zavrixdpg7 results"),
}


def main(fixtures, out, *program):
    fixtures, out = Path(fixtures), Path(out)
    folder = out / "junit-fleet"
    make_fleet(fixtures, folder)
    report = out / "fleet.junit.xml"
    with open(report, "wb") as f:
        status = subprocess.run(
            [*program, "--fleet", "--junit", "--expect",
             str(folder / "nodes.txt"), str(folder)],
            stdout=f, stderr=subprocess.DEVNULL).returncode
    failures = []

    def expect(ok, what):
        if not ok:
            failures.append(what)

    expect(status == 3, "exit status %d, not 3" % status)
    root = ET.parse(report).getroot()  # raises on malformed XML
    expect(root.tag == "testsuites", "root element %s" % root.tag)
    suites = root.findall("testsuite")
    names = [s.get("name") for s in suites]
    expect(names[-1] == "missing" and names[:-1] == sorted(names[:-1]),
           "suites not by group, missing last: %s" % names)
    got, cases = set(), 0
    for suite in suites:
        tests = suite.findall("testcase")
        cases += len(tests)
        failed = [t for t in tests if t.find("failure") is not None]
        expect(suite.get("tests") == str(len(tests)),
               "%s: tests=%s for %d cases" % (suite.get("name"),
                                              suite.get("tests"), len(tests)))
        expect(suite.get("failures") == str(len(failed)),
               "%s: failures=%s" % (suite.get("name"), suite.get("failures")))
        for t in failed:
            f = t.find("failure")
            expect(f.text == f.get("message"), "%s: text is not the message"
                   % t.get("name"))
            starts = [e[3] for e in FAILURES if e[:3] == (
                suite.get("name"), t.get("name"), f.get("type"))]
            expect(starts and f.get("message").startswith(starts[0]),
                   "unexpected failure %s / %s: %s %s" % (
                       suite.get("name"), t.get("name"), f.get("type"),
                       f.get("message")))
            got.add((suite.get("name"), t.get("name"), f.get("type")))
    expect(got == {e[:3] for e in FAILURES},
           "failures missing: %s" % ({e[:3] for e in FAILURES} - got))
    expect(root.get("tests") == str(cases), "testsuites tests=%s, %d cases"
           % (root.get("tests"), cases))
    expect(root.get("failures") == str(len(FAILURES)),
           "testsuites failures=%s" % root.get("failures"))
    # The name with &, < and " is read back as it is, the one with
    # characters that XML cannot hold with '?' for them; both pass.
    for name in ("a&b<c\"d", "n?x?"):
        sound = [t for t in root.iter("testcase") if t.get("name") == name]
        expect(len(sound) == 2 and
               all(t.find("failure") is None for t in sound),
               "the node %s is not two passed cases" % name)

    read = read_with_junitparser(report)
    if read is None:
        print("junitparser not installed (python3-junitparser): xml.etree only")
    else:
        expect(read["failures"] == sorted(list(e[:3]) for e in FAILURES),
               "junitparser reads the failures %s" % read["failures"])
        expect(read["cases"] == cases,
               "junitparser reads %d cases, not %d" % (read["cases"], cases))

    for f in failures:
        print("FAIL: " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
