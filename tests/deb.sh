#!/usr/bin/env bash
# Checks a Debian package of the benchmark as a user meets it.
#
# usage: deb.sh CONSTANTS PACKAGE ARCHITECTURE [EMULATOR...]
#   The control fields and files of PACKAGE, then its programs unpacked into
#   a scratch tree and run there, through EMULATOR and its options when given.
# usage: deb.sh --install CONSTANTS PACKAGE
#   Installs PACKAGE on this machine (as root), runs the installed programs
#   from a scratch directory, reads their manual pages, and removes it again.
# CONSTANTS is the constants.txt of the tree that built PACKAGE: the
# programs' names, the layout of a report and the exact check values.
#
# A run: both programs in a fresh directory with a note piped in, then
# zavrix-report on the results file. Every row of each check-value table must
# show the program's exact values, ZAVRIX.txt must keep the note, and the
# report must call both runs ok.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_root=$(dirname "$here")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "deb.sh: $*" >&2
  exit 1
}

# The value of the constant NAME in CONSTANTS (set below): the rest of its
# line, a list's items separated by spaces.
constant() {
  sed -n "s/^$1=//p" "$constants"
}

# user_run BINDIR [EMULATOR...]: the run described above, in a new directory.
user_run() {
  local bin=$1
  shift
  local dir kind program threads row checks label
  dir=$(mktemp -d -p "$scratch")
  label=$(constant rowLabel)
  for kind in single double; do
    program=$(constant "${kind}Program")
    (cd "$dir" && echo "from the package: $program" |
      "$@" "$bin/$program" >"$program.console") ||
      fail "$program exited with status $?"
    # shellcheck disable=SC2046 # the values are an argument each
    checks=$(printf "%$(constant valueWidth)d" $(constant "${kind}Checks"))
    for threads in $(constant threadCounts); do
      # shellcheck disable=SC2059 # the form is the programs' row label
      row="$(printf "$label" "$threads")$checks"
      grep -qxF "$row" "$dir/$program.console" ||
        fail "$program: no check-value row \"$row\""
    done
    grep -qxF "$(constant noteStart)from the package: $program" \
      "$dir/ZAVRIX.txt" || fail "$program: the note is not in ZAVRIX.txt"
  done
  (cd "$dir" && "$@" "$bin/zavrix-report" --wide ZAVRIX.txt >report.txt) ||
    fail "zavrix-report exited with status $?"
  [ "$(grep -cE '^[0-9-]+ [0-9:]+ +[^ ]+ +zavrix(dp)?g7 .* ok ' "$dir/report.txt")" = 2 ] ||
    fail "zavrix-report does not call both runs ok: $(cat "$dir/report.txt")"
}

install=
if [ "${1:-}" = --install ]; then
  install=yes
  shift
  [ $# = 2 ] || fail "usage: deb.sh --install CONSTANTS PACKAGE"
else
  [ $# -ge 3 ] || fail "usage: deb.sh CONSTANTS PACKAGE ARCHITECTURE [EMULATOR...]"
fi
constants=$(realpath "$1")
shift
[ -f "$constants" ] || fail "no constants file $constants"
single=$(constant singleProgram)
double=$(constant doubleProgram)
pages=("$single" "$double" zavrix-screen zavrix-report zavrix-healthcheck)

if [ -n "$install" ]; then
  package=$(realpath "$1")
  apt-get install -y -qq "$package" >/dev/null 2>&1 ||
    fail "apt-get cannot install $package"
  trap 'apt-get remove -y -qq zavrix >/dev/null; rm -rf "$scratch"' EXIT
  for program in "${pages[@]}"; do
    [ "$(command -v "$program")" = "/usr/bin/$program" ] ||
      fail "$program is not installed in /usr/bin"
    [[ "$(man -w "$program")" = /usr/share/man/man1/*.1.gz ]] ||
      fail "man $program finds no installed page"
    MANWIDTH=80 man "$program" 2>&1 | sed -n '/^NAME/,/^SYNOPSIS/p' |
      grep -qw -- "$program" || fail "man $program shows no page naming it"
  done
  # The example of slurm.conf's HealthCheckProgram runs the installed
  # check and logs its line.
  ZAVRIX_HEALTHCHECK_LOG=$scratch/healthcheck.log \
    /usr/share/doc/zavrix/examples/zavrix-healthcheck.sh --help >/dev/null ||
    fail "the example health check does not run /usr/bin/zavrix-healthcheck"
  grep -q ' Usage: zavrix-healthcheck ' "$scratch/healthcheck.log" ||
    fail "the example health check logs no line"
  user_run /usr/bin
  for program in "$single" "$double"; do
    ZAVRIX_REPORT=/usr/bin/zavrix-report \
      python3 "$here/e2e.py" "$constants" "/usr/bin/$program"
  done
  echo "deb.sh: $package installs, runs and reads as it should"
  exit 0
fi

package=$1 architecture=$2
shift 2
[ -f "$package" ] || fail "no package $package"
field() { dpkg-deb --field "$package" "$1"; }

[ "$(field Package)" = zavrix ] || fail "package name $(field Package)"
[ "$(field Architecture)" = "$architecture" ] ||
  fail "architecture $(field Architecture), not $architecture"
version=$(sed -n 's/^project(zavrix VERSION \([0-9.]*\) .*/\1/p' \
  "$source_root/CMakeLists.txt")
[[ "$(field Version)" = "$version"-[0-9]* ]] ||
  fail "version $(field Version), not $version-N"
[ "$(head -n 1 "$source_root/cmake/changelog.Debian")" = \
  "zavrix ($(field Version)) unstable; urgency=medium" ] ||
  fail "cmake/changelog.Debian has no entry for version $(field Version)"
field Description | grep -q '^ *Built for ' ||
  fail "the description does not say which processors it is built for"

files=$(dpkg-deb --contents "$package" | awk '{ print $6 }')
for file in "usr/bin/$single" "usr/bin/$double" usr/bin/zavrix-screen \
  usr/bin/zavrix-report usr/bin/zavrix-srun usr/libexec/zavrix/zavrix-srun-task \
  usr/bin/zavrix-healthcheck \
  "usr/share/man/man1/$single.1.gz" usr/share/man/man1/zavrix-screen.1.gz \
  "usr/share/man/man1/$double.1.gz" usr/share/man/man1/zavrix-report.1.gz \
  usr/share/man/man1/zavrix-srun.1.gz usr/share/man/man1/zavrix-healthcheck.1.gz \
  usr/share/doc/zavrix/README.md usr/share/doc/zavrix/cluster.md \
  usr/share/doc/zavrix/copyright \
  usr/share/doc/zavrix/zavrix-report/README.md \
  usr/share/doc/zavrix/changelog.Debian.gz \
  usr/share/doc/zavrix/examples/zavrix-healthcheck.sh \
  usr/share/doc/zavrix/examples/zavrix-screen-epilog.sh \
  usr/share/doc/zavrix/examples/zavrix.rules.yml; do
  grep -qxF "./$file" <<<"$files" || fail "$file is not in the package"
done

root=$scratch/root
dpkg-deb -x "$package" "$root"

case $architecture in
amd64) machine="Advanced Micro Devices X86-64" ;;
arm64) machine="AArch64" ;;
*) fail "no machine known for architecture $architecture" ;;
esac
# Depends must name a C library at least as new as the newest symbol
# version the programs ask of it.
libc=$(field Depends | sed -n 's/.*libc6 (>= \([0-9.]*\)).*/\1/p')
[ -n "$libc" ] || fail "Depends names no libc6 version: $(field Depends)"
for program in "$single" "$double" zavrix-screen zavrix-report; do
  readelf -h "$root/usr/bin/$program" | grep -q "Machine: *$machine$" ||
    fail "$program is not an $architecture program"
  needed=$(readelf -V --wide "$root/usr/bin/$program" |
    grep -oE 'Name: GLIBC_[0-9.]+' | sed 's/.*_//' | sort -V | tail -n 1)
  dpkg --compare-versions "$needed" le "$libc" ||
    fail "$program needs GLIBC_$needed; Depends says libc6 (>= $libc)"
done

# The amd64 programs hold AVX-512 kernels beside the AVX2 ones and choose
# one at start: the run below, on qemu's x86-64-v3 processor in CI, shows
# that they do not choose AVX-512 where it would fault. zavrix-screen holds
# them too, and runs every path the processor has.
if [ "$architecture" = amd64 ]; then
  for program in "$single" "$double" zavrix-screen; do
    # grep -c reads to the end: grep -q would leave objdump a broken pipe.
    [ "$(objdump -d "$root/usr/bin/$program" | grep -c '%zmm')" -gt 0 ] ||
      fail "$program holds no AVX-512 kernels"
  done
fi

for page in "${pages[@]}"; do
  MANWIDTH=80 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1 |
    grep -q "^NAME" || fail "the manual page of $page does not render"
done
# The health check runs as root the programs it was installed with.
for program in "g7=$single" "dpg7=$double" report=zavrix-report; do
  grep -qx "${program%%=*}='/usr/bin/${program#*=}'" "$root/usr/bin/zavrix-healthcheck" ||
    fail "zavrix-healthcheck does not run /usr/bin/${program#*=}"
done
zcat "$root/usr/share/man/man1/$double.1.gz" | grep -q "$double" ||
  fail "$double.1.gz does not lead to the page of $double"
# zavrix-srun hands srun the text of the task installed with it: a stand-in
# srun notes its arguments, a line each, and allocates nothing.
mkdir "$scratch/slurm"
cat >"$scratch/slurm/srun" <<EOF
#!/bin/sh
printf '%s\n' "\$@" >'$scratch/srun.args'
exit 1
EOF
chmod 755 "$scratch/slurm/srun"
PATH="$scratch/slurm:$PATH" "$root/usr/bin/zavrix-srun" "$scratch/fleet" \
  >/dev/null 2>&1 || :
task=$root/usr/libexec/zavrix/zavrix-srun-task
grep -qxF "$(sed -n 2p "$task")" "$scratch/srun.args" ||
  fail "zavrix-srun does not hand srun $task"

user_run "$root/usr/bin" "$@"
# One CPU (one: no slow verdict without others) screened clean on every
# path the processor runs.
cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
screened=$("$@" "$root/usr/bin/zavrix-screen" --cpus "$cpu" --seconds 0.1) ||
  fail "zavrix-screen exited with status $?: $screened"
grep -q "^cpu $cpu (.*): ok$" <<<"$screened" || fail "zavrix-screen: $screened"
case $architecture in
amd64) paths="AVX2, scalar" ;; # and AVX-512 before them where it runs
arm64) paths="NEON, scalar" ;;
esac
grep -q " $paths; " <<<"$screened" ||
  fail "zavrix-screen does not run $paths: $screened"
echo "deb.sh: $package ($architecture) holds and runs what it should"
