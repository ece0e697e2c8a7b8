#!/usr/bin/env bash
# The kernels beside likwid-bench and beside the machine's limit, in one run.
#   bench/peer.sh BUILD_DIR [CORE] [REPETITIONS] [BASELINE_BUILD_DIR]
# BUILD_DIR holds a build of this tree (zavrixg7_bench, zavrixdpg7_bench and
# the two programs); CORE (default 2) is the core that the single-thread
# measurements are pinned to; REPETITIONS (default 5) is how often each is
# repeated: the tables give the median and, in brackets, the spread from the
# lowest to the highest run. Each repetition runs everything once, likwid-bench
# and ours alternating, so that a change in the machine's load shows in both.
# PEER_CORES (default 0-7, or all cores of a smaller machine) are the cores of
# the thread tests, for our benchmark, the programs and likwid-bench alike.
# With BASELINE_BUILD_DIR, that build's programs run in the same loop and
# their rows are printed beside ours (a before and after on equal terms).
# The raw results stay in BUILD_DIR/peer/, and "bench/peer.sh BUILD_DIR
# --table" prints the tables from them again. x86-64 with AVX2 and FMA only:
# the peer kernels are likwid-bench's AVX ones. Takes about 3 minutes per
# repetition. See README.md for the limit model.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$build/peer

likwid() { # kernel, bytes, threads, cores: "kernel bytes threads MFlops/s MB/s"
  taskset -c "$4" likwid-bench -t "$1" -w "N:$2:$3" 2>/dev/null |
    awk -v k="$1" -v s="$2" -v n="$3" '/^MFlops\/s:/ { f = $2 }
      /^MByte\/s:/ { b = $2 } END { print k, s, n, f, b }'
}

programs() { # build, cores, output prefix: appends each program's rows
  for program in zavrixg7 zavrixdpg7; do
    (cd "$out" && echo | taskset -c "$2" "$1/$program" |
      awk '/^ [1248]T  / && !seen[$1]++ { printf "%s ", $0 } END { print "" }') \
      >>"$3.$program.rows.txt"
  done
}

measure() { # core, repetitions, baseline build or ""
  local core=$1 reps=$2 base=$3 cores multi rep
  if [ "$(uname -m)" != x86_64 ] || ! grep -qw fma /proc/cpuinfo; then
    echo "peer.sh: needs an x86-64 core with AVX2 and FMA" >&2
    exit 1
  fi
  cores=$(nproc)
  multi=${PEER_CORES:-0-$((cores < 8 ? cores - 1 : 7))}
  rm -rf "$out"
  mkdir -p "$out"
  echo "$reps" >"$out/repetitions"
  echo "$multi" >"$out/cores"
  for rep in $(seq "$reps"); do
    echo "== repetition $rep of $reps: core $core, threads on cores $multi"
    # likwid-bench reads "12.8kB" as 12 kB: sizes are given in bytes. It
    # places its threads on the cores taskset leaves it.
    for kernel in peakflops_sp_avx_fma peakflops_avx_fma update_sp_avx update_avx; do
      for size in 12800B 128000B 12800000B; do
        likwid "$kernel" "$size" 1 "$core"
      done
    done >>"$out/likwid.txt"
    for program in zavrixg7 zavrixdpg7; do
      taskset -c "$core" "$build/bench/${program}_bench" \
        --benchmark_filter='^Kernel/' --benchmark_format=json \
        >"$out/$program.kernel.$rep.json" 2>/dev/null
    done
    programs "$build" "$core" "$out/ours.1core"
    [ -z "$base" ] || programs "$base" "$core" "$out/base.1core"
    for n in 2 4 8; do
      for kernel in peakflops_sp_avx_fma peakflops_avx_fma update_sp_avx update_avx; do
        likwid "$kernel" 12800000B "$n" "$multi"
      done
    done >>"$out/likwid.threads.txt"
    for program in zavrixg7 zavrixdpg7; do
      taskset -c "$multi" "$build/bench/${program}_bench" \
        --benchmark_filter='^(Test|ThreadStart|Workers)/' \
        --benchmark_min_time=0.1 --benchmark_format=json >"$out/$program.test.$rep.json" 2>/dev/null
    done
    programs "$build" "$multi" "$out/ours.multi"
    [ -z "$base" ] || programs "$base" "$multi" "$out/base.multi"
  done
}

if [ "${2:-}" != --table ]; then
  measure "${2:-2}" "${3:-5}" "$(if [ -n "${4:-}" ]; then cd "$4" && pwd; fi)"
fi
python3 - "$out" "$(cat "$out/repetitions")" "$(cat "$out/cores")" <<'EOF'
import glob, json, os, statistics, sys
out, reps, multi = sys.argv[1], int(sys.argv[2]), sys.argv[3]
sizes = ["12.8KB", "128KB", "12800KB"]
likwidSize = dict(zip(["12800B", "128000B", "12800000B"], sizes))

def peerRates(path):  # (kernel, type, size, threads) -> list of GFLOPS
    peer = {}
    for line in open(path):
        k, s, n, mflops, mbytes = line.split()
        t = "binary32" if "_sp_" in k else "binary64"
        if k.startswith("peakflops"):
            key, g = "triadplus2", float(mflops) / 1e3
        else:  # update: bytes read and written per element; triad does 2 flops
            key, g = "triad", float(mbytes) / (4 if t == "binary32" else 8) / 1e3
        peer.setdefault((key, t, likwidSize[s], int(n)), []).append(g)
    return peer

peer = peerRates(f"{out}/likwid.txt")
peer.update(peerRates(f"{out}/likwid.threads.txt"))

def runs(pattern):
    res, ctx = {}, {}
    for path in sorted(glob.glob(pattern)):
        data = json.load(open(path))
        ctx = data["context"]
        for b in data["benchmarks"]:
            if b.get("run_type") == "iteration" and "error_occurred" not in b:
                name = b["run_name"].replace("/real_time", "").replace("/manual_time", "")
                res.setdefault(name, []).append(b)
    return ctx, res

def rows(path):  # -> {threads: [[6 rates in GFLOPS] per run]}
    res = {}
    if not os.path.exists(path):
        return res
    for line in open(path):
        tok = line.split()
        for i in range(0, len(tok), 7):
            res.setdefault(int(tok[i][:-1]), []).append([int(x) / 1e3 for x in tok[i + 1:i + 7]])
    return res

def med(xs):
    return f"{statistics.median(xs):7.1f} [{min(xs):.1f}-{max(xs):.1f}]"

columns = [(k, s) for k in ["triad", "triadplus2"] for s in sizes]
for program, t in [("zavrixg7", "binary32"), ("zavrixdpg7", "binary64")]:
    ctx, kern = runs(f"{out}/{program}.kernel.*.json")
    _, test = runs(f"{out}/{program}.test.*.json")
    ghz, lanes = float(ctx["clock_ghz"]), int(ctx["lanes"])
    # Limits per core: triadplus2 5.5 cycles per vector (FP pipes); triad one
    # vector store per cycle while the data stay in the first-level cache.
    limit = {"triadplus2": ghz * lanes * 32 / 5.5, "triad": ghz * lanes * 2}
    print(f"\n{t} ({program}), clock {ghz:.2f} GHz, {lanes} lanes, "
          f"median [min-max] of {reps}")
    print(f"{'kernel':11} {'size':8} {'ours GFLOPS':>22} {'cyc/vec':>7}"
          f" {'peer GFLOPS':>22} {'ours/peer':>9} {'limit':>6} {'ours/limit':>10}")
    for k in ["triadplus2", "triad"]:
        for s in sizes:
            b = kern[f"Kernel/{k}/{s}"]
            g = [x["GFLOPS"] for x in b]
            cyc = statistics.median(x["cycles_per_vector"] for x in b)
            p = peer[(k, t, s, 1)]
            lim = limit[k] if (k == "triadplus2" or s == "12.8KB") else None
            ratio = statistics.median(g) / statistics.median(p)
            limtxt = f"{lim:6.1f} {statistics.median(g) / lim:10.2f}" if lim else f"{'-':>6} {'-':>10}"
            print(f"{k:11} {s:8} {med(g):>22} {cyc:7.2f} {med(p):>22} {ratio:9.2f} {limtxt}")
    for who in ["ours", "base"]:
        r = rows(f"{out}/{who}.1core.{program}.rows.txt")
        if not r:
            continue
        print(f"\nthe program's printed 1T row ({who}, GFLOPS) against likwid-bench and Kernel/")
        for i, (k, s) in enumerate(columns):
            prog = [x[i] for x in r[1]]
            m, p = statistics.median(prog), statistics.median(peer[(k, t, s, 1)])
            ours = statistics.median(x["GFLOPS"] for x in kern[f"Kernel/{k}/{s}"])
            print(f"{k:11} {s:8} program {med(prog):>22}  peer {p:7.1f}"
                  f"  program/peer {m / p:.2f}  program/bench {m / ours:.2f}")
    print(f"\nn threads on cores {multi}, 12800 KB (GFLOPS): printed rate, Test/, likwid-bench")
    for who in ["ours", "base"]:
        r = rows(f"{out}/{who}.multi.{program}.rows.txt")
        if not r:
            continue
        for k in ["triadplus2", "triad"]:
            i = columns.index((k, "12800KB"))
            for n in (2, 4, 8):
                prog = [x[i] for x in r[n]]
                p = peer[(k, t, "12800KB", n)]
                bench = [x["GFLOPS"] for x in test[f"Test/{k}/12800KB/threads:{n}"]]
                print(f"{who:4} {k:11} {n}T printed {med(prog):>22}  Test/ {med(bench):>22}"
                      f"  peer {med(p):>22}  printed/peer {statistics.median(prog) / statistics.median(p):.2f}")
    print("\nper worker (Workers/, microseconds after start_time, medians):"
          " last start, first end, last end, test; slowest/fastest worker")
    for k in ["triadplus2", "triad"]:
        for s in sizes:
            for n in (2, 4, 8):
                b = test.get(f"Workers/{k}/{s}/threads:{n}")
                if not b:
                    continue
                f = lambda c: statistics.median(x[c] for x in b)
                print(f"{k:11} {s:8} {n}T  {f('last_start_us'):8.0f} {f('first_end_us'):8.0f}"
                      f" {f('last_end_us'):8.0f} {f('test_us'):8.0f}  {f('slowest_over_fastest'):5.2f}"
                      f"  migrations {f('migrations'):.1f}")
    print("\nthread creation and joining per test (microseconds)")
    print("".join(f" {'threads:' + str(n):>22}" for n in (1, 2, 4, 8)))
    print("".join(f" {med([x['real_time'] for x in test[f'ThreadStart/threads:{n}']]):>22}" for n in (1, 2, 4, 8)))
EOF
