#!/usr/bin/env bash
# triadplus2's block loop as llvm-mca models it, for processors there is no
# hardware for here.
#   bench/mca.sh [SOURCE_DIR]
# Compiles driver/kernels.cpp with the build's flags for each target below
# (AArch64 with the Debian cross compiler, tuned by -mtune; x86-64 by
# -march, the amd64 package's two paths among them), takes the loop of
# triadplus2 with the most floating-point vector instructions (the block of
# several vectors), and runs it through llvm-mca for the matching model.
# Per target and element type it prints:
#   vec/blk   vectors per block (the block's floating-point operations / 22)
#   copies    vector register copies in the block (mov vN.16b, vmovaps reg)
#   mca       cycles per vector the model simulates for the loop
#   bound     the model's resource bound per vector (llvm-mca's block
#             reciprocal throughput: the busiest pipe or port)
#   ops-min   cycles per vector of 22 independent floating-point operations
#             alone (11 additions, 1 multiplication, 10 fused) in the same
#             model: the minimum the operation count allows
# Reads SOURCE_DIR (default: this script's tree). Needs g++-aarch64-linux-gnu,
# g++ and llvm-mca (llvm-14).
set -euo pipefail
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
mca=$(command -v llvm-mca || command -v llvm-mca-14)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# compiler and flags | llvm-mca triple and model | label
targets=(
  "aarch64-linux-gnu-g++ -march=armv8-a -mtune=cortex-a72|aarch64 cortex-a57|cortex-a72 (A57 model)"
  "aarch64-linux-gnu-g++ -march=armv8-a -mtune=neoverse-n1|aarch64 neoverse-n1|neoverse-n1 (A57 model)"
  "aarch64-linux-gnu-g++ -march=armv8-a -mtune=cortex-a55|aarch64 cortex-a55|cortex-a55"
  "aarch64-linux-gnu-g++ -march=armv8-a -mtune=thunderx2t99|aarch64 thunderx2t99|thunderx2t99"
  "aarch64-linux-gnu-g++ -march=armv8-a -mtune=a64fx|aarch64 a64fx|a64fx"
  "aarch64-linux-gnu-g++ -march=armv8-a -mtune=generic|aarch64 exynos-m5|exynos-m5 (generic tuning)"
  "aarch64-linux-gnu-g++ -march=armv8-a -mtune=generic|aarch64 apple-m1|apple-m1 (generic tuning)"
  "g++ -march=znver3|x86_64 znver3|znver3 (this machine's class)"
  "g++ -march=haswell|x86_64 haswell|haswell"
  "g++ -march=skylake-avx512|x86_64 skylake-avx512|skylake-avx512"
  "g++ -march=x86-64-v3|x86_64 znver3|x86-64-v3 package, znver3"
  "g++ -march=x86-64-v4|x86_64 skylake-avx512|x86-64-v4 package, skylake-avx512"
  "g++ -march=x86-64-v4|x86_64 icelake-server|x86-64-v4 package, icelake-server"
)

# The hot loop: the body of the innermost loop (a label and the branch back
# to it) in triadplus2 with the most floating-point vector instructions, as plain
# instructions (directives, labels and the branch dropped).
hotLoop() { # assembly file
  python3 - "$1" <<'EOF'
import re, sys
lines = open(sys.argv[1]).read().split("\n")
inside, body, labels = False, [], {}
for l in lines:
    if re.match(r"^_ZN12_GLOBAL__N_110triadplus2\w*:", l):
        inside = True
    elif inside and re.match(r"^\s*\.size\s+_ZN12_GLOBAL__N_110triadplus2", l):
        break
    elif inside:
        body.append(l)
fp = re.compile(r"^\s*(f(add|sub|mul|ml[as])\s+v\d+\.(4s|2d)|v(add|sub|mul|fn?m(add|sub)\d+)p[sd]\s)")
best = []
for i, l in enumerate(body):
    m = re.match(r"^(\.L\w+):", l)
    if m:
        labels[m.group(1)] = i
    m = re.match(r"^\s*(b\.?\w*|j\w+|cbn?z)\s+.*?(\.L\w+)\s*$", l)
    inner = m and m.group(2) in labels and not any(
        re.match(r"^\.L\w+:", x) for x in body[labels[m.group(2)] + 1:i])
    if inner:
        loop = [x for x in body[labels[m.group(2)] + 1:i]
                if x.strip() and not x.strip().startswith(".") and not x.strip().endswith(":")]
        if sum(bool(fp.match(x)) for x in loop) > sum(bool(fp.match(x)) for x in best):
            best = loop
print("\n".join(x.split("//")[0].split("#")[0] if "\t#" in x or "//" in x else x for x in best))
EOF
}

# 22 floating-point vector operations per vector for 8 vectors, the fused
# ones spread over as many accumulators as there are spare registers, so
# that only the pipes bound them.
opsOnly() { # triple, lanes (4s, 2d, ps, pd), register prefix (v, ymm, zmm)
  local i op regs=30 d
  [ "$1" = aarch64 ] || regs=14
  for i in $(seq 0 175); do
    case $((i % 22)) in
      1[2-9] | 2[01]) op=fma ;;
      11) op=mul ;;
      *) op=add ;;
    esac
    d=$((2 + i % regs))
    if [ "$1" = aarch64 ]; then
      [ $op = fma ] && op=mla
      echo "f$op v$d.$2, v0.$2, v1.$2"
    elif [ $op = fma ]; then
      echo "vfmadd231$2 %${3}0, %${3}1, %$3$d"
    else
      echo "v$op$2 %${3}0, %${3}1, %$3$d"
    fi
  done
}

mcaRun() { # triple, cpu, file: "cycles-per-iteration resource-bound"
  "$mca" -mtriple="$1" -mcpu="$2" -iterations=200 "$3" 2>/dev/null | awk '
    /^Iterations:/ { it = $2 } /^Total Cycles:/ { c = $3 }
    /^Block RThroughput:/ { b = $3 } END { printf "%.2f %.2f\n", c / it, b }'
}

printf '%-34s %-8s %7s %6s %7s %7s %7s\n' target type vec/blk copies mca bound ops-min
for t in "${targets[@]}"; do
  IFS='|' read -r cc triplecpu label <<<"$t"
  read -r triple cpu <<<"$triplecpu"
  for dbl in 0 1; do
    type=$([ $dbl = 1 ] && echo binary64 || echo binary32)
    # shellcheck disable=SC2086 # cc holds the compiler and its flags
    $cc -std=c++17 -O3 -DNDEBUG -ffp-contract=off -I"$src" -DZAVRIX_DOUBLE=$dbl \
      -DZAVRIX_PATH=buildPath -DZAVRIX_PATH_NEEDS=0 \
      -S "$src/driver/kernels.cpp" -o "$work/k.s"
    hotLoop "$work/k.s" >"$work/loop.s"
    ops=$(grep -cE '^\s*(f(add|sub|mul|ml[as])\s+v[0-9]+\.(4s|2d)|v(add|sub|mul|fn?m(add|sub)[0-9]+)p[sd]\s)' "$work/loop.s" || true)
    copies=$(grep -cE '^\s*(mov\s+v[0-9]+\.16b|vmova[pu][sd]\s+%[xyz]mm[0-9]+,\s*%[xyz]mm)' "$work/loop.s" || true)
    vectors=$((ops / 22))
    if [ "$vectors" -eq 0 ]; then
      printf '%-34s %-8s no vector block found\n' "$label" "$type"
      continue
    fi
    read -r cycles bound < <(mcaRun "$triple" "$cpu" "$work/loop.s")
    if [ "$triple" = aarch64 ]; then
      lanes=$([ $dbl = 1 ] && echo 2d || echo 4s) reg=v
    else
      lanes=$([ $dbl = 1 ] && echo pd || echo ps)
      reg=$(grep -q '%zmm' "$work/loop.s" && echo zmm || echo ymm)
    fi
    opsOnly "$triple" "$lanes" "$reg" >"$work/ops.s"
    read -r opsCycles _ < <(mcaRun "$triple" "$cpu" "$work/ops.s")
    awk -v l="$label" -v t="$type" -v v="$vectors" -v m="$copies" -v c="$cycles" \
      -v b="$bound" -v o="$opsCycles" 'BEGIN {
        printf "%-34s %-8s %7d %6d %7.2f %7.2f %7.2f\n", l, t, v, m, c / v, b / v, o / 8 }'
  done
done
