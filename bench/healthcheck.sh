#!/usr/bin/env bash
# What zavrix-healthcheck costs a node busy with a job, in one run.
#   bench/healthcheck.sh BUILD_DIR [CORES] [ROUNDS]
# BUILD_DIR holds a build of this tree (its zavrix-healthcheck and the
# programs); CORES (default 0-7, or all cores of a smaller machine) are the
# node's, ROUNDS (default 5) how often each is measured. Each round, on
# CORES: the check alone (its wall time, and the most threads each program
# had, read from /proc every 5 ms), then a job of one CPU-bound worker per
# core (a counting loop each) for 2 s without the check, then the check
# while the job runs: the check's wall time there and the job's throughput
# during it against the 2 s before, so that a change in the machine's load
# shows in both. Prints each round and the medians. The check runs without
# Slurm, in a scratch folder, as it would on a node that Slurm does not
# call allocated; on an allocated one it runs the same programs.
set -euo pipefail
build=$(cd "$1" && pwd)
cores=${2:-$(python3 -c 'import os; c = sorted(os.sched_getaffinity(0)); print("0-7" if len(c) >= 8 else ",".join(map(str, c)))')}
rounds=${3:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
taskset -c "$cores" python3 - "$build/zavrix-healthcheck" "$scratch" "$rounds" <<'PYEOF'
import mmap, os, signal, statistics, struct, subprocess, sys, time

check, scratch, rounds = sys.argv[1], sys.argv[2], int(sys.argv[3])
cores = len(os.sched_getaffinity(0))
env = {k: v for k, v in os.environ.items() if k != "SLURM_CONF"}
env["ZAVRIX_LOCK_DIR"] = scratch + "/locks"
programs = ("zavrixg7", "zavrixdpg7")

def run_check():
    """The check's wall time and the most threads of each program."""
    threads = dict.fromkeys(programs, 0)
    start = time.monotonic()
    p = subprocess.Popen([check, "--node", "bench", "--state-dir", scratch + "/state"],
                         env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    while p.poll() is None:
        for pid in os.listdir("/proc"):
            try:
                with open(f"/proc/{pid}/status") as f:
                    status = dict(l.split(":\t", 1) for l in f.read().splitlines() if ":\t" in l)
            except (OSError, ValueError):
                continue
            name = status.get("Name", "").strip()
            if name in threads:
                threads[name] = max(threads[name], int(status["Threads"]))
        time.sleep(0.005)
    seconds = time.monotonic() - start
    line = p.stdout.read().decode().strip()
    if p.returncode != 0:
        sys.exit(f"the check: {line}")
    return seconds, threads

def job():
    """One counting worker per core; their counts in shared memory."""
    counts = mmap.mmap(-1, 8 * cores)
    pids = []
    for i in range(cores):
        pid = os.fork()
        if pid == 0:
            n = 0
            while True:
                n += 1
                if n & 0xFFFF == 0:
                    counts[8 * i:8 * i + 8] = struct.pack("q", n)
        pids.append(pid)
    return counts, pids

def total(counts):
    return sum(struct.unpack_from("q", counts, 8 * i)[0] for i in range(cores))

rows = []
most = dict.fromkeys(programs, 0)
print(f"{cores} cores; per round: check alone s, check in the job s, "
      "job rate before, during the check (M counts/s), lost, threads")
for r in range(rounds):
    alone, threads = run_check()
    most = {k: max(v, most[k]) for k, v in threads.items()}
    counts, pids = job()
    time.sleep(0.5)
    a, ta = total(counts), time.monotonic()
    time.sleep(2)
    b, tb = total(counts), time.monotonic()
    busy, _ = run_check()
    c, tc = total(counts), time.monotonic()
    for pid in pids:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    before, during = (b - a) / (tb - ta) / 1e6, (c - b) / (tc - tb) / 1e6
    rows.append((alone, busy, before, during, 1 - during / before))
    print(f"round {r + 1}: {alone:.2f} {busy:.2f} {before:.1f} {during:.1f} "
          f"{100 * (1 - during / before):.0f}% " +
          " ".join(f"{k}={v}" for k, v in threads.items()))
med = [statistics.median(x) for x in zip(*rows)]
print(f"median: check alone {med[0]:.2f} s, in the job {med[1]:.2f} s; "
      f"job {med[2]:.1f} -> {med[3]:.1f} M counts/s during it, {100 * med[4]:.0f}% lost; "
      "threads at most: " + ", ".join(f"{k} {v}" for k, v in most.items()))
PYEOF
