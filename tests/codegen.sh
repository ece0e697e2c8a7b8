#!/bin/sh
# Checks that triadplus2 compiled to fused vector code.
#   codegen.sh OBJDUMP FILE FUSED ADD
#     counts, in the disassembly of every function of FILE whose name holds
#     "triadplus2" (the kernel and the loop it may be split into), the
#     instructions that match FUSED (vector fused multiply-add or -subtract)
#     and ADD (vector addition or subtraction), extended regular expressions.
#     A step of the kernel is 11 additions and 10 fused operations; where the
#     fused operations were split into scalar lanes or left unfused, the
#     vector additions stay and the fused ones go. Passes when FUSED occurs,
#     and at least half as often as ADD.
#   codegen.sh --skip REASON
#     skips the check (exit status 77).
set -eu
if [ "$1" = --skip ]; then
  echo "skipped: $2"
  exit 77
fi
code=$("$1" -d --no-show-raw-insn -C "$2" |
  awk '/^[0-9a-f]+ <.*triadplus2/ { on = 1 } /^$/ { on = 0 } on')
fused=$(printf '%s\n' "$code" | grep -cE -- "$3" || true)
added=$(printf '%s\n' "$code" | grep -cE -- "$4" || true)
echo "$fused fused vector operations /$3/, $added vector additions /$4/"
if [ "$fused" -eq 0 ] || [ $((2 * fused)) -lt "$added" ]; then
  echo "triadplus2 in $2 is not fused vector code"
  exit 1
fi
