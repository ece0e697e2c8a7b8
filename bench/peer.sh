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
# the peer kernels are likwid-bench's AVX-512 ones where the processor has
# AVX-512, its AVX ones elsewhere. Every repetition also measures the
# floating-point pipes' ceiling (the Pipes/ benchmarks) in the same run as
# kernels and the programs, and every ratio (ours / peer, ours / ceiling)
# is taken within a repetition, then the median of those. Takes about 3
# minutes per repetition. See README.md for the limit model.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$build/peer

# The tests' data sizes (in KB, as the benchmarks name them) and thread
# counts, from the build's constants.txt (driver/layout.h).
constant() {
  sed -n "s/^$1=//p" "$build/constants.txt"
}
sizes=$(constant sizeNames)
threads=$(constant threadCounts)
if [ -z "$sizes" ] || [ -z "$threads" ]; then
  echo "peer.sh: $build/constants.txt names no sizes or thread counts" >&2
  exit 1
fi
# likwid-bench reads "12.8kB" as 12 kB: its sizes are given in bytes.
likwidSizes=$(awk -v sizes="$sizes" 'BEGIN { n = split(sizes, kb, " ")
  for (i = 1; i <= n; ++i) printf "%s%dB", (i > 1 ? " " : ""), kb[i] * 1000 + 0.5 }')
likwidLargest=${likwidSizes##* }

likwid() { # kernel, bytes, threads, cores: "kernel bytes threads MFlops/s MB/s"
  taskset -c "$4" likwid-bench -t "$1" -w "N:$2:$3" 2>/dev/null |
    awk -v k="$1" -v s="$2" -v n="$3" '/^MFlops\/s:/ { f = $2 }
      /^MByte\/s:/ { b = $2 } END { print k, s, n, f, b }'
}

programs() { # build, cores, output prefix: appends each program's rows
  local rows
  rows="^ *(${threads// /|})T  "
  for program in zavrixg7 zavrixdpg7; do
    (cd "$out" && echo | taskset -c "$2" "$1/$program" |
      awk -v rows="$rows" '$0 ~ rows && !seen[$1]++ { printf "%s ", $0 } END { print "" }') \
      >>"$3.$program.rows.txt"
  done
}

measure() { # core, repetitions, baseline build or ""
  local core=$1 reps=$2 base=$3 cores multi rep width=avx kernels
  if [ "$(uname -m)" != x86_64 ] || ! grep -qw fma /proc/cpuinfo; then
    echo "peer.sh: needs an x86-64 core with AVX2 and FMA" >&2
    exit 1
  fi
  grep -qw avx512f /proc/cpuinfo && width=avx512
  kernels="peakflops_sp_${width}_fma peakflops_${width}_fma update_sp_$width update_$width"
  cores=$(nproc)
  multi=${PEER_CORES:-0-$((cores < 8 ? cores - 1 : 7))}
  rm -rf "$out"
  mkdir -p "$out"
  echo "$reps" >"$out/repetitions"
  echo "$multi" >"$out/cores"
  for rep in $(seq "$reps"); do
    echo "== repetition $rep of $reps: core $core, threads on cores $multi"
    # likwid-bench places its threads on the cores taskset leaves it.
    for kernel in $kernels; do
      for size in $likwidSizes; do
        likwid "$kernel" "$size" 1 "$core"
      done
    done >>"$out/likwid.txt"
    for program in zavrixg7 zavrixdpg7; do
      taskset -c "$core" "$build/bench/${program}_bench" \
        --benchmark_filter='^(Pipes|Kernel)/' --benchmark_format=json \
        >"$out/$program.kernel.$rep.json" 2>/dev/null
    done
    programs "$build" "$core" "$out/ours.1core"
    [ -z "$base" ] || programs "$base" "$core" "$out/base.1core"
    for n in $threads; do
      [ "$n" -gt 1 ] || continue
      for kernel in $kernels; do
        likwid "$kernel" "$likwidLargest" "$n" "$multi"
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
python3 - "$out" "$(cat "$out/repetitions")" "$(cat "$out/cores")" \
  "$sizes" "$likwidSizes" "$threads" <<'EOF'
import json, os, statistics, sys
out, reps, multi = sys.argv[1], int(sys.argv[2]), sys.argv[3]
kbs = sys.argv[4].split()
sizes = [f"{kb}KB" for kb in kbs]
likwidSize = dict(zip(sys.argv[5].split(), sizes))
threads = [int(n) for n in sys.argv[6].split()]
several = [n for n in threads if n > 1]  # the thread tests' counts
largest = sizes[-1]

def peerRates(path):  # (kernel, type, size, threads) -> GFLOPS per repetition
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

def runs(prefix):  # -> (context, {name: [benchmark or None per repetition]})
    res, ctx = {}, [None] * reps
    for rep in range(reps):
        path = f"{prefix}.{rep + 1}.json"
        if not os.path.exists(path):
            continue
        data = json.load(open(path))
        ctx[rep] = data["context"]
        for b in data["benchmarks"]:
            if b.get("run_type") == "iteration" and "error_occurred" not in b:
                name = b["run_name"].replace("/real_time", "").replace("/manual_time", "")
                res.setdefault(name, [None] * reps)[rep] = b
    return ctx, res

def rows(path):  # -> {threads: [6 rates in GFLOPS, or None, per repetition]}
    res = {}
    if not os.path.exists(path):
        return res
    for rep, line in enumerate(open(path)):
        tok = line.split()
        for i in range(0, len(tok), 7):
            res.setdefault(int(tok[i][:-1]), [None] * reps)[rep] = [
                int(x) / 1e3 for x in tok[i + 1:i + 7]]
    return res

def med(xs):
    xs = [x for x in xs if x is not None]
    if not xs:
        return f"{'-':>7}"
    return f"{statistics.median(xs):7.1f} [{min(xs):.1f}-{max(xs):.1f}]"

def ratio(a, b):  # the median of a / b within each repetition
    r = [x / y for x, y in zip(a, b) if x is not None and y]
    return f"{statistics.median(r):.2f}" if r else "-"

def coreCount(cpus):  # the cores of a taskset list such as 0-7 or 1,3,10-14
    return sum(int(b or a) - int(a) + 1
               for a, _, b in (piece.partition("-") for piece in cpus.split(",")))

def column(results, name, key):
    return [b[key] if b else None for b in results.get(name, [None] * reps)]

columns = [(k, s) for k in ["triad", "triadplus2"] for s in sizes]
for program, t in [("zavrixg7", "binary32"), ("zavrixdpg7", "binary64")]:
    ctx, kern = runs(f"{out}/{program}.kernel")
    _, test = runs(f"{out}/{program}.test")
    first = next(c for c in ctx if c)
    lanes = int(first["lanes"])
    ghz = [float(c["clock_ghz"]) if c else None for c in ctx]
    pipes = column(kern, "Pipes/fma_add", "ceiling_GFLOPS")
    # The ceilings per repetition, of one core and the same at every size:
    # triadplus2's measured by Pipes/ in the same run; triad's one vector
    # store per cycle at the measured clock (a model; beyond the first-level
    # cache the caches bound it lower, which the peer shows). The model's
    # triadplus2: 5.5 cycles per vector (two fma and two addition pipes).
    ceiling = {"triadplus2": pipes,
               "triad": [g * lanes * 2 if g else None for g in ghz]}
    model = [g * lanes * 32 / 5.5 if g else None for g in ghz]
    print(f"\n{t} ({program}), the {first.get('kernel_path', '?')} path, {lanes} lanes,"
          f" clock {med(ghz)} GHz, median [min-max] of {reps}; ratios within each repetition")
    for mix in ["fma", "add", "fma_add"]:
        name = f"Pipes/{mix}"
        print(f"{name:14} G instructions/s {med(column(kern, name, 'Ginstructions_per_s')):>22}"
              f"  per cycle {med(column(kern, name, 'instructions_per_cycle')):>22}")
    print(f"triadplus2 ceiling {med(pipes)} GFLOPS (model {med(model)})")
    print(f"{'kernel':11} {'size':8} {'ours GFLOPS':>22} {'cyc/vec':>7}"
          f" {'peer GFLOPS':>22} {'ours/peer':>9} {'ceiling':>22} {'ours/ceiling':>12}")
    for k in ["triadplus2", "triad"]:
        for s in sizes:
            g = column(kern, f"Kernel/{k}/{s}", "GFLOPS")
            cyc = [x for x in column(kern, f"Kernel/{k}/{s}", "cycles_per_vector") if x]
            p, c = peer[(k, t, s, 1)], ceiling[k]
            print(f"{k:11} {s:8} {med(g):>22} {statistics.median(cyc) if cyc else 0:7.2f}"
                  f" {med(p):>22} {ratio(g, p):>9} {med(c):>22} {ratio(g, c):>12}")
    printed = {}
    for who in ["ours", "base"]:
        r = rows(f"{out}/{who}.1core.{program}.rows.txt")
        if not r:
            continue
        print(f"\nthe program's printed 1T row ({who}, GFLOPS) against likwid-bench,"
              " the ceiling and Kernel/" + (", and base / ours" if who == "base" else ""))
        for i, (k, s) in enumerate(columns):
            prog = printed[who, i] = [x[i] if x else None for x in r.get(1, [])]
            p, c = peer[(k, t, s, 1)], ceiling[k]
            ours = column(kern, f"Kernel/{k}/{s}", "GFLOPS")
            print(f"{k:11} {s:8} program {med(prog):>22}  program/peer {ratio(prog, p)}"
                  f"  program/ceiling {ratio(prog, c)}  program/bench {ratio(prog, ours)}"
                  + (f"  base/ours {ratio(prog, printed['ours', i])}" if who == "base" else ""))
    print(f"\nn threads on cores {multi}, {kbs[-1]} KB (GFLOPS): printed rate, Test/, likwid-bench;"
          " the ceiling is one core's times the cores the threads have")
    for who in ["ours", "base"]:
        r = rows(f"{out}/{who}.multi.{program}.rows.txt")
        if not r:
            continue
        for k in ["triadplus2", "triad"]:
            i = columns.index((k, largest))
            for n in several:
                prog = [x[i] if x else None for x in r.get(n, [])]
                p = peer[(k, t, largest, n)]
                bench = column(test, f"Test/{k}/{largest}/threads:{n}", "GFLOPS")
                c = [x * min(n, coreCount(multi)) if x else None for x in ceiling[k]]
                print(f"{who:4} {k:11} {n}T printed {med(prog):>22}  Test/ {med(bench):>22}"
                      f"  peer {med(p):>22}  printed/peer {ratio(prog, p)}"
                      f"  printed/ceiling {ratio(prog, c)}")
    print("\nper worker (Workers/, microseconds after start_time, medians):"
          " last start, first end, last end, test; slowest/fastest worker")
    for k in ["triadplus2", "triad"]:
        for s in sizes:
            for n in several:
                b = [x for x in test.get(f"Workers/{k}/{s}/threads:{n}", []) if x]
                if not b:
                    continue
                f = lambda c: statistics.median(x[c] for x in b)
                print(f"{k:11} {s:8} {n}T  {f('last_start_us'):8.0f} {f('first_end_us'):8.0f}"
                      f" {f('last_end_us'):8.0f} {f('test_us'):8.0f}  {f('slowest_over_fastest'):5.2f}"
                      f"  migrations {f('migrations'):.1f}")
    print("\nthread creation and joining per test (microseconds)")
    print("".join(f" {'threads:' + str(n):>22}" for n in threads))
    print("".join(f" {med(column(test, f'ThreadStart/threads:{n}', 'real_time')):>22}"
                  for n in threads))
EOF
