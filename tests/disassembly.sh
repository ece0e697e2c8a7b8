# shellcheck shell=sh
# Sourced by the checks of the kernels' machine code.

# disassemble OBJDUMP FILE: FILE's code, as OBJDUMP disassembles it, in
# $disassembly; exits 1 saying why when FILE is missing or OBJDUMP cannot
# read it (apart from a pipe, so that a failing objdump fails the check).
disassemble() {
  if [ ! -f "$2" ]; then
    echo "$2: file missing"
    exit 1
  fi
  # shellcheck disable=SC2034 # read by the check that sources this
  disassembly=$("$1" -d --no-show-raw-insn -C "$2") || {
    echo "$1 cannot read $2"
    exit 1
  }
}
