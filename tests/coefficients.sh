#!/bin/sh
# Checks how a pass of triad and of triadplus2 sets up its coefficients.
#   coefficients.sh OBJDUMP FILE
#     finds, in the disassembly of FILE (AArch64 or x86-64; GNU or LLVM
#     objdump), every compiled triad and triadplus2 of the kernels (one of
#     each per vector path FILE holds) and counts in each:
#     - the broadcasts of a scalar to a whole vector register (vbroadcastss,
#       vbroadcastsd, vpbroadcastd/q; dup, ld1r);
#     - the instructions that put a vector together from parts: masked
#       operations and kmov, lane inserts, permutes, shuffles, unpacks, lane
#       duplicates (vmovddup, vmovsldup); ins, zip, uzp, trn, ext and tbl;
#     - the vector registers stored to the stack, and in triad any access to
#       it at all.
#     A kernel's coefficients are 2 (triad) or 22 (triadplus2) scalars, and
#     each becomes a vector by one broadcast, nothing else. Passes when each
#     kernel holds exactly one broadcast per coefficient and no instruction
#     of the second kind; triadplus2, whose block reads its coefficients from
#     memory at every term, stores each vector to the stack once (22 stores,
#     no other); triad, whose two stay in registers for the whole pass,
#     touches no stack memory. Fails when FILE holds neither kernel or
#     objdump cannot read it.
set -eu
# shellcheck source=tests/disassembly.sh
. "$(dirname "$0")/disassembly.sh"
disassemble "$1" "$2"
printf '%s\n' "$disassembly" | awk '
  function finish() {
    if (kernel == "") return
    found[kernel]++
    printf "%s: %d broadcasts, %d other instructions building vectors," \
      " %d vector stores to the stack, %d stack accesses\n", \
      kernel, broadcasts, parts, stores, stack
    if (broadcasts != want[kernel] || parts != 0 ||
        (kernel == "triadplus2" && stores != want[kernel]) ||
        (kernel == "triad" && stack != 0)) {
      printf "%s does not set up its %d coefficients with one broadcast each\n", \
        kernel, want[kernel]
      failed = 1
    }
    kernel = ""
  }
  BEGIN {
    want["triad"] = 2
    want["triadplus2"] = 22
    isBroadcast = "\tv(p)?broadcast(ss|sd|d|q)[ \t]|\t(dup|ld1r)\t\\{?v[0-9]+\\."
    isPart = "\\{%k[0-7]\\}|\t(kmov[bwdq]|" \
      "v(p)?(insert|extract|perm|shuf|unpck|blend|align)[a-z0-9]*|" \
      "vmov(ddup|sldup|shdup)|ins|zip[12]|uzp[12]|trn[12]|ext|tbl)[ \t]|" \
      "\tmov\tv[0-9]+\\.[bhsd]\\["
    isStack = "(\\(%r[sb]p\\)|\\[(sp|x29)[],])"
    isStore = "\tv?mov[a-z0-9]*[ \t]+%[xyz]mm[0-9]+, ?[^,]*\\(%r[sb]p\\)|" \
      "\tst(r|ur|1)\t(q[0-9]+|\\{v[^}]*\\}), \\[(sp|x29)[],]"
    isPairStore = "\tstp\tq[0-9]+, q[0-9]+, \\[(sp|x29)[],]"
  }
  /^[0-9a-f]+ <.*>:$/ {
    finish()
    if ($0 ~ /::triad\(/) kernel = "triad"
    else if ($0 ~ /::triadplus2\(/) kernel = "triadplus2"
    broadcasts = 0; parts = 0; stores = 0; stack = 0
    next
  }
  /^$/ { finish(); next }
  kernel != "" && /^ *[0-9a-f]+:[ \t]/ {
    if ($0 ~ isBroadcast) broadcasts++
    if ($0 ~ isPart) parts++
    if ($0 ~ isPairStore) stores += 2
    else if ($0 ~ isStore) stores++
    if ($0 ~ isStack) stack++
  }
  END {
    finish()
    for (k in want)
      if (!(k in found)) { print "no " k " of the kernels in the file"; failed = 1 }
    exit failed
  }'
