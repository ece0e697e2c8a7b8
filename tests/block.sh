#!/bin/sh
# Checks that triadplus2's block loop is its arithmetic alone.
#   block.sh OBJDUMP FILE [VECTORS]
#     finds, in the disassembly of triadplus2 in FILE (AArch64 or x86-64;
#     GNU or LLVM objdump),
#     the innermost loop with the most vector floating-point operations (the
#     block of several vectors) and counts in it the vector operations
#     (additions, subtractions, multiplications, fused operations), the
#     register copies, the vector registers stored and, on AArch64, any
#     other instruction on vector registers. The kernel is 22 operations
#     and one store per vector. Passes when the loop holds a multiple of 22
#     of them (22 x VECTORS when given), no copies, one store per 22
#     operations (a spilled running total is a second store) and, on
#     AArch64, nothing else on vector registers (loads and stores name q
#     registers there; on x86-64 the spare inputs and the coefficients are
#     loads from memory).
set -eu
"$1" -d --no-show-raw-insn -C "$2" | awk -v want="${3:-0}" '
  # Addresses as fixed-width hexadecimal text, which compares in order.
  function key(hex) { return sprintf("%16s", hex) }
  /file format elf64-x86-64/ { x86 = 1 }
  /^[0-9a-f]+ <.*>:$/ { inside = $0 ~ /[<:]triadplus2\(/; next }
  /^$/ { inside = 0; next }
  inside && /^ *[0-9a-f]+:[ \t]/ {
    n++
    addr[n] = key(substr($1, 1, length($1) - 1))
    text[n] = $0
    # A backward branch closes a loop from its target to here.
    if (match($0, /\t(b\.[a-z]+|b|cbn?z|tbn?z)\t([^\t]*, )?[0-9a-f]+ </) ||
        (x86 && match($0, /\tj[a-z]+[ \t]+(0x)?[0-9a-f]+ </))) {
      branch = substr($0, RSTART, RLENGTH)
      sub(/ <$/, "", branch)
      sub(/.*[\t ,]/, "", branch)
      sub(/^0x/, "", branch)
      if (key(branch) < addr[n]) { loops++; from[loops] = key(branch); to[loops] = n }
    }
  }
  END {
    if (x86) {
      op = "\tv(add|sub|mul|fn?m(add|sub)[0-9]+)p[sd][ \t]"
      copy = "\tvmov[a-z]+[ \t]+%[xyz]mm[0-9]+, ?%[xyz]mm[0-9]+[ \t]*(#.*)?$"
      save = "\tvmov[a-z]+[ \t]+%[xyz]mm[0-9]+, ?[^% ]"
    } else {
      op = "\tf(add|sub|mul|mla|mls)\tv[0-9]+\\."
      copy = "\t(mov|orr)\tv[0-9]+\\.16b"
      save = "\tst(r|ur|p)\tq[0-9]+"
    }
    for (l = 1; l <= loops; l++) {
      inner = 1
      for (m = 1; m <= loops; m++)
        if (m != l && to[m] < to[l] && addr[to[m]] >= from[l]) inner = 0
      if (!inner) continue
      fp = 0; copies = 0; stores = 0; other = 0
      for (i = to[l]; i >= 1 && addr[i] >= from[l]; i--) {
        if (text[i] ~ op) fp++
        else if (text[i] ~ copy) copies++
        else if (text[i] ~ save) stores += text[i] ~ /\tstp\t/ ? 2 : 1
        else if (!x86 && text[i] ~ /[\t ,]v[0-9]+\./) other++
      }
      if (fp > bestFp) {
        bestFp = fp; bestCopies = copies; bestStores = stores; bestOther = other
      }
    }
    printf "block loop: %d vector floating-point operations, %d register copies, %d vector stores, %d other vector instructions\n", bestFp, bestCopies, bestStores, bestOther
    if (bestFp == 0 || bestFp % 22 != 0 || (want > 0 && bestFp != 22 * want) ||
        bestCopies != 0 || 22 * bestStores != bestFp || bestOther != 0) {
      printf "the triadplus2 block is not its 22 operations and one store per vector alone"
      if (want > 0) printf " in blocks of %d vectors", want
      print ""
      exit 1
    }
  }'
