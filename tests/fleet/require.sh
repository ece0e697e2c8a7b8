# shellcheck shell=bash
# Sourced by the fleet tests: each check exits 77, which ctest counts as a
# skip, with the reason on standard output.

# skipWhen WHY: skips when WHY is not empty (a slow or instrumented tree).
skipWhen() {
  if [ -n "$1" ]; then
    echo "skipped: $1"
    exit 77
  fi
}

# requireTools PACKAGES TOOL...: skips when a TOOL is not on PATH; PACKAGES
# says what to install.
requireTools() {
  local packages=$1 tool
  shift
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "skipped: $tool is not installed (apt-get install $packages)"
      exit 77
    fi
  done
}

# requireRoot: skips unless root, which slurmd must run as.
requireRoot() {
  if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: slurmd must run as root"
    exit 77
  fi
}
