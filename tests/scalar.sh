#!/bin/sh
# Checks that a scalar path of the screen is scalar fused code.
#   scalar.sh OBJDUMP FILE float|double
#     counts, in the disassembly of triad and triadplus2 in FILE (the
#     kernels of one scalar path), the scalar fused multiply-adds (x86-64:
#     vfmadd/vfnmadd...ss or sd; AArch64: fmadd/fmsub/fnmadd/fnmsub on s or d
#     registers) and every vector floating-point operation (x86-64: ...ps or
#     pd on xmm, ymm or zmm; AArch64: on v registers). A pass of triadplus2
#     is 10 fused operations per element: passes when there are some and no
#     vector operation at all, which the compiler's vectoriser would bring.
set -eu
# shellcheck source=tests/disassembly.sh
. "$(dirname "$0")/disassembly.sh"
disassemble "$1" "$2"
case $3 in
float) x86=s arm=s ;;
double) x86=d arm=d ;;
*) echo "scalar.sh: float or double, not $3"; exit 1 ;;
esac
code=$(printf '%s\n' "$disassembly" | awk '
  /^[0-9a-f]+ <.*>:$/ { keep = ($0 ~ /::triad(plus2)?\(/); next }
  keep')
fused=$(printf '%s\n' "$code" |
  grep -cE "[[:space:]]vfn?m(add|sub)[0-9]+s${x86}[[:space:]]|[[:space:]]fn?m(add|sub)[[:space:]]+${arm}[0-9]+," || true)
vector=$(printf '%s\n' "$code" |
  grep -cE "[[:space:]]v(fn?m(add|sub)[0-9]+|add|sub|mul)p[sd][[:space:]]|[[:space:]]f(add|sub|mul|mla|mls)[[:space:]]+v[0-9]+\." || true)
echo "$fused scalar fused operations, $vector vector operations"
if [ "$fused" -eq 0 ] || [ "$vector" -ne 0 ]; then
  echo "the kernels in $2 are not scalar fused code"
  exit 1
fi
