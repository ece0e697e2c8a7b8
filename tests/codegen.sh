#!/bin/sh
# Checks that triadplus2 compiled to fused vector code.
#   codegen.sh OBJDUMP FILE FUSED ADD
#     counts, in the disassembly of triadplus2 in FILE and of every function
#     it calls, directly or through others (the loops it may be split into),
#     the instructions that match FUSED (vector fused multiply-add or
#     -subtract) and ADD (vector addition or subtraction), extended regular
#     expressions. A step of the kernel is 11 additions and 10 fused
#     operations; where the fused operations were split into scalar lanes or
#     left unfused, the vector additions stay and the fused ones go. Passes
#     when FUSED occurs, and at least half as often as ADD.
#     Fails when FILE is missing or objdump cannot read it.
#   codegen.sh --skip REASON
#     skips the check (exit status 77).
set -eu
if [ "$1" = --skip ]; then
  echo "skipped: $2"
  exit 77
fi
# shellcheck source=tests/disassembly.sh
. "$(dirname "$0")/disassembly.sh"
disassemble "$1" "$2"
code=$(printf '%s\n' "$disassembly" | awk '
  /^[0-9a-f]+ <.*>:$/ {
    f = $1
    sub(/^0+/, "", f)
    if ($0 ~ /[<:]triadplus2\(/) reached[f] = 1
    next
  }
  /^$/ { f = ""; next }
  f != "" {
    body[f] = body[f] $0 "\n"
    if (match($0, /\t(call|bl|jmp|b)[ \t]+[0-9a-f]+ </)) {
      target = substr($0, RSTART, RLENGTH)
      sub(/^\t[a-z]+[ \t]+/, "", target)
      sub(/ <$/, "", target)
      calls[f] = calls[f] " " target
    }
  }
  END {
    do {
      grown = 0
      for (f in reached) {
        n = split(calls[f], callee, " ")
        for (i = 1; i <= n; i++)
          if (!(callee[i] in reached)) { next_round[callee[i]] = 1; grown = 1 }
      }
      for (f in next_round) reached[f] = 1
      split("", next_round)
    } while (grown)
    for (f in reached) printf "%s", body[f]
  }')
fused=$(printf '%s\n' "$code" | grep -cE -- "$3" || true)
added=$(printf '%s\n' "$code" | grep -cE -- "$4" || true)
echo "$fused fused vector operations /$3/, $added vector additions /$4/"
if [ "$fused" -eq 0 ] || [ $((2 * fused)) -lt "$added" ]; then
  echo "triadplus2 in $2 is not fused vector code"
  exit 1
fi
