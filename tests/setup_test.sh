#!/bin/sh
# Guards against setup.sh installing what is there already, missing what is
# not, or calling apt-get without the rights to: it runs with stand-ins for
# dpkg-query, apt-get, sudo and id that log what they are asked.
#   setup_test.sh SETUP_SH
set -eu
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
ln -s "$(command -v env)" "$bin/env"
cat >"$bin/dpkg-query" <<'STUB'
#!/bin/sh
# dpkg-query -W -f=FORMAT PACKAGE: the status of PACKAGE, absent when listed
# in $MISSING.
for p in $MISSING; do
  if [ "$p" = "$3" ]; then echo not-installed; exit 0; fi
done
echo installed
STUB
cat >"$bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get $*" >>"$LOG"
STUB
cat >"$bin/id" <<'STUB'
#!/bin/sh
echo "$USER_ID"
STUB
cat >"$work/sudo" <<'STUB'
#!/bin/sh
echo sudo >>"$LOG"
exec "$@"
STUB
chmod +x "$bin/dpkg-query" "$bin/apt-get" "$bin/id" "$work/sudo"

fail() {
  echo "setup_test.sh: $*" >&2
  exit 1
}

# run_case NAME UID SUDO MISSING STATUS LOG [ARG...]: setup.sh ARG... run by
# the user UID, with sudo (SUDO yes) or without (no), where the packages
# MISSING are not installed, must exit with STATUS and have apt-get and sudo
# log LOG ("|" between lines).
run_case() {
  name=$1 uid=$2 with_sudo=$3 missing=$4 want_status=$5 want_log=$6
  shift 6
  rm -f "$bin/sudo" "$work/log"
  : >"$work/log"
  [ "$with_sudo" = no ] || cp "$work/sudo" "$bin/sudo"
  status=0
  PATH=$bin LOG=$work/log USER_ID=$uid MISSING=$missing \
    /bin/sh "$setup" "$@" >"$work/out" 2>&1 || status=$?
  log=$(tr '\n' '|' <"$work/log" | sed 's/|$//')
  [ "$status" = "$want_status" ] ||
    fail "$name: status $status, not $want_status: $(cat "$work/out")"
  [ "$log" = "$want_log" ] ||
    fail "$name: asked \"$log\", not \"$want_log\""
}

run_case "all there" 0 yes "" 0 ""
run_case "all there, an extra package too" 1000 yes "" 0 "" qemu-user
run_case "two missing, root" 0 yes "libcli11-dev nlohmann-json3-dev" 0 \
  "apt-get update -qq|apt-get install -y -qq --no-install-recommends libcli11-dev nlohmann-json3-dev"
run_case "one missing, a user with sudo" 1000 yes "libcli11-dev" 0 \
  "sudo|apt-get update -qq|sudo|apt-get install -y -qq --no-install-recommends libcli11-dev"
run_case "a missing extra package" 0 no "qemu-user" 0 \
  "apt-get update -qq|apt-get install -y -qq --no-install-recommends qemu-user" qemu-user
run_case "one missing, a user without sudo" 1000 no "man-db" 1 ""
grep -q "as root, run: apt-get install man-db" "$work/out" ||
  fail "without sudo: no advice: $(cat "$work/out")"
echo "setup_test.sh: setup.sh installs what is missing and nothing else"
