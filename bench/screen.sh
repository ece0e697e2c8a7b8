#!/usr/bin/env bash
# What zavrix-screen finds and what it costs, on this machine.
#   bench/screen.sh BUILD_DIR [RUNS] [PAIRS] [MEDIUM_RUNS] [ROWS]
# BUILD_DIR holds a build of this tree with its tests (zavrix-screen,
# zavrix-screen-faults and the programs). Prints two tables:
# - detection: for each defect of the fault seam (screen/faults.h) and each
#   level, RUNS runs (default 100) of zavrix-screen-faults on two CPUs with
#   the defect on the second: the fraction that name that CPU failed and no
#   other, and the median time from the start of the pass that found it to
#   the first failure; the clean row, the fraction that name any CPU
#   failed or slow. ROWS (a regular expression, default all) keeps the rows
#   whose defect it matches. PAIRS (default 4) runs go at once, each on two CPUs of its own.
#   Each level runs as it would on a machine of two CPUs: its time is for the
#   whole machine, half of it alone (shared by the CPUs), half all together.
#   A medium run covers every round of a quick one and more, so that where
#   medium is not run here its fraction is at least quick's; MEDIUM_RUNS
#   (default 0) runs of medium (3 minutes each on two CPUs) for the two
#   rarest rates.
# - costs: the verification's share of the kernel time (copying the inputs
#   and comparing every element, beside the kernel passes) of a quick screen
#   of the whole machine and its wall time; and on CPUs 0-3 in turn, the
#   one-at-a-time rate of AVX-512 (else the widest path) binary32 and
#   binary64 at 12.8 KB beside the 1T row the programs print, pinned to the
#   same CPU, the two taken in turn 7 times (a vCPU's speed changes with
#   its host's load): the medians of the rates, and the median of each
#   turn's ratio, for the screen's mean rate and for its best round.
set -euo pipefail
build=$(cd "$1" && pwd)
runs=${2:-100}
pairs=${3:-4}
medium=${4:-0}
rows=${5:-}
python3 - "$build" "$runs" "$pairs" "$medium" "$rows" <<'PYEOF'
import json, os, re, statistics, subprocess, sys, tempfile, time
from concurrent.futures import ThreadPoolExecutor

build, runs, pairs, medium = (sys.argv[1], int(sys.argv[2]), int(sys.argv[3]),
                              int(sys.argv[4]))
keep = re.compile(sys.argv[5])
screen = build + "/screen/zavrix-screen"
faults = build + "/screen/zavrix-screen-faults"
cpus = sorted(os.sched_getaffinity(0))
slots = [cpus[2 * i:2 * i + 2] for i in range(min(pairs, len(cpus) // 2))]

def one(program, pair, level, fault):
    """The document of one screen of pair (the fault on its second CPU)."""
    with tempfile.TemporaryDirectory() as d:
        env = dict(os.environ)
        if fault:
            env["ZAVRIX_SCREEN_FAULT"] = "cpu=%d,%s" % (pair[1], fault)
        subprocess.run([program, "--cpus", "%d,%d" % tuple(pair), "--level",
                        level, "--json", d + "/s.json"], env=env,
                       stdout=subprocess.DEVNULL, check=False)
        with open(d + "/s.json") as f:
            return json.load(f)

def row(level, fault, runs):
    found, first = 0, []
    with ThreadPoolExecutor(len(slots)) as pool:
        docs = list(pool.map(lambda i: one(faults, slots[i % len(slots)],
                                           level, fault), range(runs)))
    for doc in docs:
        failed = [c["cpu"] for c in doc["cpus"] if c["status"] == "failed"]
        target = doc["cpus"][1]
        if fault and failed == [target["cpu"]]:
            found += 1
            first.append(target["first_failure_seconds"])
        elif not fault and any(c["status"] in ("failed", "slow")
                               for c in doc["cpus"]):
            found += 1
    median = "%.4f s" % statistics.median(first) if first else "-"
    return "%d/%d" % (found, runs), median

print("## detection: %d runs a row (medium: %d), %d at once on CPU pairs %s" %
      (runs, medium, len(slots), slots))
print("| defect | level | right CPU named | median time to first failure |")
print("|---|---|---|---|")
table = [("none (clean: any CPU named failed or slow)", ""),
         ("mantissa bit 12 of lane 1, every result", "kind=mantissa,lane=1"),
         ("exponent bit 0 of lane 1, every result", "kind=exponent,lane=1"),
         ("mantissa bit 12 of lane 1, only with all CPUs busy",
          "kind=busy,lane=1")]
table += [("mantissa bit 12 of lane 1 at %g per update" % r,
           "kind=rate,lane=1,rate=%g" % r) for r in (1e-3, 1e-4, 1e-5, 1e-6, 1e-7)]
rows = [("quick", what, fault, runs) for what, fault in table if runs > 0]
rows += [("medium", what, fault, medium) for what, fault in table[-2:]
         if medium > 0]
rows = [r for r in rows if keep.search(r[1])]
for level, what, fault, n in rows:
    found, median = row(level, fault, n)
    print("| %s | %s | %s | %s |" % (what, level, found, median), flush=True)

print("\n## costs")
with tempfile.TemporaryDirectory() as d:
    start = time.monotonic()
    subprocess.run([screen, "--json", d + "/s.json"], stdout=subprocess.DEVNULL)
    wall = time.monotonic() - start
    with open(d + "/s.json") as f:
        doc = json.load(f)
kernel = sum(c["kernel_seconds"] for c in doc["cpus"])
check = sum(c["check_seconds"] for c in doc["cpus"])
print("quick, %d CPUs: wall %.2f s; verification %.2f %% of kernel time "
      "(%.3f s beside %.3f s)" % (len(doc["cpus"]), wall, 100 * check / kernel,
                                  check, kernel))
print("| CPU | precision | kernel | program 1T MFLOPS | screen alone MFLOPS | ratio | best round ratio |")
print("|---|---|---|---|---|---|---|")
programs = {"binary32": build + "/zavrixg7", "binary64": build + "/zavrixdpg7"}
def program_rates(cpu):
    rates = {}
    for precision, program in programs.items():
        with tempfile.TemporaryDirectory() as d:
            out = subprocess.run(["taskset", "-c", str(cpu), program],
                                 input="\n", capture_output=True, text=True,
                                 cwd=d).stdout.splitlines()
        row1 = next(l for l in out if l.startswith(" 1T") and len(l.split()) == 7)
        values = [int(v) for v in row1.split()[1:]]
        rates[(precision, "triad")] = values[0]
        rates[(precision, "triadplus2")] = values[3]
    return rates

def screen_rates(cpu):
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([screen, "--cpus", str(cpu), "--seconds", "2", "--json",
                        d + "/s.json"], stdout=subprocess.DEVNULL)
        with open(d + "/s.json") as f:
            doc = json.load(f)
    return {(r["precision"], r["kernel"]): (r["mflops"], r["best_mflops"])
            for r in doc["cpus"][0]["rates"] if r["path"] == doc["paths"][0]}

for cpu in cpus[:4]:
    turns = [(program_rates(cpu), screen_rates(cpu)) for _ in range(7)]
    for cell in sorted(turns[0][0]):
        p = statistics.median(t[0][cell] for t in turns)
        q = statistics.median(t[1][cell][0] for t in turns)
        mean = statistics.median(t[1][cell][0] / t[0][cell] for t in turns)
        best = statistics.median(t[1][cell][1] / t[0][cell] for t in turns)
        print("| %d | %s | %s | %d | %.0f | %.2f | %.2f |" %
              (cpu, *cell, p, q, mean, best), flush=True)
PYEOF
