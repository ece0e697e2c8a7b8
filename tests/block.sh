#!/bin/sh
# Checks that triadplus2's block loop is its arithmetic alone.
#   block.sh OBJDUMP FILE
#     finds, in the disassembly of triadplus2 in FILE, the innermost loop with
#     the most vector floating-point operations (the block of several
#     vectors) and counts in it the vector operations (fadd, fsub, fmul,
#     fmla, fmls), the register copies (mov or orr on vN.16b) and any other
#     instruction on vector registers. The kernel is 22 operations per
#     vector; passes when the loop holds a multiple of 22 of them and
#     nothing else on vector registers (loads and stores name q registers).
set -eu
"$1" -d --no-show-raw-insn -C "$2" | awk '
  # Addresses as fixed-width hexadecimal text, which compares in order.
  function key(hex) { return sprintf("%16s", hex) }
  /^[0-9a-f]+ <.*>:$/ { inside = index($0, "<triadplus2(") > 0; next }
  /^$/ { inside = 0; next }
  inside && /^ *[0-9a-f]+:\t/ {
    n++
    addr[n] = key(substr($1, 1, length($1) - 1))
    text[n] = $0
    # A backward branch closes a loop from its target to here.
    if (match($0, /\t(b\.[a-z]+|b|cbn?z|tbn?z)\t([^\t]*, )?[0-9a-f]+ </)) {
      branch = substr($0, RSTART, RLENGTH)
      sub(/ <$/, "", branch)
      sub(/.*[\t ,]/, "", branch)
      if (key(branch) < addr[n]) { loops++; from[loops] = key(branch); to[loops] = n }
    }
  }
  END {
    for (l = 1; l <= loops; l++) {
      inner = 1
      for (m = 1; m <= loops; m++)
        if (m != l && to[m] < to[l] && addr[to[m]] >= from[l]) inner = 0
      if (!inner) continue
      fp = 0; copies = 0; other = 0
      for (i = to[l]; i >= 1 && addr[i] >= from[l]; i--) {
        if (text[i] ~ /\tf(add|sub|mul|mla|mls)\tv[0-9]+\./) fp++
        else if (text[i] ~ /\t(mov|orr)\tv[0-9]+\.16b/) copies++
        else if (text[i] ~ /[\t ,]v[0-9]+\./) other++
      }
      if (fp > bestFp) { bestFp = fp; bestCopies = copies; bestOther = other }
    }
    printf "block loop: %d vector floating-point operations, %d register copies, %d other vector instructions\n", bestFp, bestCopies, bestOther
    if (bestFp == 0 || bestFp % 22 != 0 || bestCopies != 0 || bestOther != 0) {
      print "the triadplus2 block is not its 22 operations per vector alone"
      exit 1
    }
  }'
