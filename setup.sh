#!/bin/sh
# Installs the Debian packages that building this tree and running all its
# tests need, and the PACKAGEs named besides, where they are missing: with
# apt-get, through sudo unless run as root. Does nothing when all are there.
#   ./setup.sh [PACKAGE...]
set -eu
packages="cmake ninja-build g++ python3 libgtest-dev libbenchmark-dev \
libcli11-dev nlohmann-json3-dev libmpfr-dev groff-base man-db $*"

if ! command -v dpkg-query >/dev/null; then
  echo "setup.sh: not a Debian system; install these or their like: $packages" >&2
  exit 1
fi
missing=""
for package in $packages; do
  # shellcheck disable=SC2016 # a dpkg-query format, not a shell expansion
  status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) || true
  [ "$status" = installed ] || missing="$missing $package"
done
[ -n "$missing" ] || exit 0

sudo=""
if [ "$(id -u)" != 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup.sh: as root, run: apt-get install$missing" >&2
    exit 1
  fi
  sudo=sudo
fi
echo "setup.sh: installing$missing"
$sudo apt-get update -qq
# shellcheck disable=SC2086 # one word per package
$sudo env DEBIAN_FRONTEND=noninteractive \
  apt-get install -y -qq --no-install-recommends $missing
