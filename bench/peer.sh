#!/usr/bin/env bash
# The kernels beside likwid-bench and beside the machine's limit, in one run.
#   bench/peer.sh BUILD_DIR [CORE] [REPETITIONS]
# BUILD_DIR holds a build of this tree (zavrixg7_bench, zavrixdpg7_bench and
# the two programs); CORE (default 2) is the core that the single-thread
# measurements are pinned to; REPETITIONS (default 3) is how often each is
# repeated: the tables give the median and, in brackets, the spread from the
# lowest to the highest run. The raw results stay in BUILD_DIR/peer/, and
# "bench/peer.sh BUILD_DIR --table" prints the tables from them again.
# x86-64 with AVX2 and FMA only: the peer kernels are likwid-bench's AVX
# ones. Takes about 6 minutes. See README.md for the limit model.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$build/peer

measure() { # core, repetitions
  local core=$1 reps=$2 cores multi
  if [ "$(uname -m)" != x86_64 ] || ! grep -qw fma /proc/cpuinfo; then
    echo "peer.sh: needs an x86-64 core with AVX2 and FMA" >&2
    exit 1
  fi
  # The thread tests get cores 0-7 where there are 8, else all there are.
  cores=$(nproc)
  multi=0-$((cores < 8 ? cores - 1 : 7))
  mkdir -p "$out"
  echo "$reps" >"$out/repetitions"

  echo "== likwid-bench on core $core, $reps runs each"
  for kernel in peakflops_sp_avx_fma peakflops_avx_fma update_sp_avx update_avx; do
    for size in 12800B 128000B 12800000B; do
      for _ in $(seq "$reps"); do
        # likwid-bench reads "12.8kB" as 12 kB: sizes are given in bytes.
        taskset -c "$core" likwid-bench -t "$kernel" -w "S0:$size:1" 2>/dev/null |
          awk -v k="$kernel" -v s="$size" '/^MFlops\/s:/ { f = $2 }
            /^MByte\/s:/ { b = $2 } END { print k, s, f, b }'
      done
    done
  done >"$out/likwid.txt"

  echo "== our benchmark on core $core (single thread), on cores $multi (threads)"
  for program in zavrixg7 zavrixdpg7; do
    taskset -c "$core" "$build/bench/${program}_bench" \
      --benchmark_filter='^Kernel/' --benchmark_repetitions="$reps" \
      --benchmark_format=json >"$out/$program.kernel.json" 2>/dev/null
    taskset -c "$multi" "$build/bench/${program}_bench" \
      --benchmark_filter='^(Test|ThreadStart)/' \
      --benchmark_repetitions="$reps" --benchmark_format=json \
      >"$out/$program.test.json" 2>/dev/null
  done

  echo "== the programs on core $core"
  for program in zavrixg7 zavrixdpg7; do
    for _ in $(seq "$reps"); do
      (cd "$out" && echo | taskset -c "$core" "$build/$program" | awk '/^ 1T / && !seen { print; seen = 1 }')
    done >"$out/$program.rows.txt"
  done
}

if [ "${2:-}" != --table ]; then
  measure "${2:-2}" "${3:-3}"
fi
python3 - "$out" "$(cat "$out/repetitions")" <<'EOF'
import json, statistics, sys
out, reps = sys.argv[1], int(sys.argv[2])
sizes = ["12.8KB", "128KB", "12800KB"]
likwidSize = dict(zip(["12800B", "128000B", "12800000B"], sizes))
peer = {}  # (kernel, type, size) -> list of GFLOPS
for line in open(f"{out}/likwid.txt"):
    k, s, mflops, mbytes = line.split()
    t = "binary32" if "_sp_" in k else "binary64"
    if k.startswith("peakflops"):
        key, g = "triadplus2", float(mflops) / 1e3
    else:  # update: bytes read and written per element; triad does 2 flops
        key, g = "triad", float(mbytes) / (4 if t == "binary32" else 8) / 1e3
    peer.setdefault((key, t, likwidSize[s]), []).append(g)

def runs(path):
    data = json.load(open(path))
    res = {}
    for b in data["benchmarks"]:
        if b.get("run_type") == "iteration" and "error_occurred" not in b:
            name = b["run_name"].replace("/real_time", "").replace("/manual_time", "")
            res.setdefault(name, []).append(b)
    return data["context"], res

def med(xs):
    return f"{statistics.median(xs):7.1f} [{min(xs):.1f}-{max(xs):.1f}]"

for program, t in [("zavrixg7", "binary32"), ("zavrixdpg7", "binary64")]:
    ctx, kern = runs(f"{out}/{program}.kernel.json")
    _, test = runs(f"{out}/{program}.test.json")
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
            p = peer[(k, t, s)]
            lim = limit[k] if (k == "triadplus2" or s == "12.8KB") else None
            ratio = statistics.median(g) / statistics.median(p)
            limtxt = f"{lim:6.1f} {statistics.median(g) / lim:10.2f}" if lim else f"{'-':>6} {'-':>10}"
            print(f"{k:11} {s:8} {med(g):>22} {cyc:7.2f} {med(p):>22} {ratio:9.2f} {limtxt}")
    print("\nthe programs' own tests (threads created and joined, GFLOPS)")
    print(f"{'kernel':11} {'size':8}" + "".join(f" {'threads:' + str(n):>22}" for n in (1, 2, 4, 8)) + "  8T/(8 x 1T)")
    for k in ["triadplus2", "triad"]:
        for s in sizes:
            g = {n: [x["GFLOPS"] for x in test[f"Test/{k}/{s}/threads:{n}"]] for n in (1, 2, 4, 8)}
            scale = statistics.median(g[8]) / (8 * statistics.median(g[1]))
            print(f"{k:11} {s:8}" + "".join(f" {med(g[n]):>22}" for n in (1, 2, 4, 8)) + f"  {scale:.2f}")
    print("\nthread creation and joining per test (microseconds)")
    print("".join(f" {'threads:' + str(n):>22}" for n in (1, 2, 4, 8)))
    print("".join(f" {med([x['real_time'] for x in test[f'ThreadStart/threads:{n}']]):>22}" for n in (1, 2, 4, 8)))
    rows = [list(map(int, l.split()[1:])) for l in open(f"{out}/{program}.rows.txt")]
    print("\nthe program's 1T row (MFLOPS) against Kernel/ (single thread, no thread start)")
    for i, (k, s) in enumerate([(k, s) for k in ["triad", "triadplus2"] for s in sizes]):
        prog = [r[i] / 1e3 for r in rows]
        ours = statistics.median(x["GFLOPS"] for x in kern[f"Kernel/{k}/{s}"])
        print(f"{k:11} {s:8} program {med(prog):>22}  bench {ours:7.1f}  program/bench {statistics.median(prog) / ours:.3f}")
EOF
