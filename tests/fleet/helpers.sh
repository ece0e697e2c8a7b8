# shellcheck shell=bash
# The fleet tests' helpers, sourced by each: skips, failures, the test's
# folder and its teardown, and the states of a loopback cluster's nodes.

# The folder of the fleet tests and the loopback cluster of the sources.
fleetTests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
localCluster=$fleetTests/../../fleet/local-cluster.sh

# Skips: each exits 77, which ctest counts as a skip, with the reason on
# standard output.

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

# Failures. failed is set by fail, read by finish; case names the case
# under way where a test names its cases, set by the test.
failed=0
case=

# fail MESSAGE: a check failed; the test goes on and fails at its end.
fail() {
  echo "FAIL: ${case:+$case: }$*"
  failed=1
}

# abort MESSAGE: a check failed that the rest of the test builds on: the
# test ends here.
abort() {
  fail "$@"
  exit 1
}

# finish: the end of a test, passed unless a check failed.
finish() {
  [ "$failed" -eq 0 ] || exit 1
  echo "passed"
  exit 0
}

# The test's folder, made by makeWork, removed by teardown; in it the
# nodes' locks (ZAVRIX_LOCK_DIR), the test's own, not those of the
# machine's checks. Set by the test, read by teardown: background, the
# process id of what the test runs in the background while it runs;
# logs, the files in work whose last lines are shown when the test failed
# (patterns); mounts, the folders in work where the test mounted a file
# system.
work=
background=
logs=()
mounts=()
clusterTest=false

# makeWork local|cluster: makes the test's folder, work, removed however
# the test ends: a local test's in TMPDIR; a cluster test's in /tmp,
# whatever TMPDIR names (munged wants every folder above its socket
# searchable by all), named in ZAVRIX_FLEET_RECORD, where CTest's cleanup
# fixture finds it when CTest ended the test (cleanup.sh --from).
makeWork() {
  if [ "$1" = cluster ]; then
    clusterTest=true
    work=$(mktemp -d /tmp/zavrix-fleet.XXXXXXXXXX)
    chmod 755 "$work"
    [ -z "${ZAVRIX_FLEET_RECORD:-}" ] || echo "$work" >"$ZAVRIX_FLEET_RECORD"
  else
    work=$(mktemp -d)
  fi
  export ZAVRIX_LOCK_DIR=$work/locks
  trap teardown EXIT
  trap 'exit 1' INT TERM
}

# teardown: the EXIT trap of makeWork. Ends the process in the background,
# the cluster and every process that names its slurm.conf (cleanup.sh),
# shows the logs when the test failed, unmounts the mounts and removes the
# folder; exits with the test's status.
# shellcheck disable=SC2317 # called by the trap
teardown() {
  local status=$? pattern log folder
  if [ -n "$background" ]; then
    kill "$background" 2>/dev/null || :
    wait "$background" 2>/dev/null || :
  fi
  [ "$clusterTest" = false ] || bash "$fleetTests/cleanup.sh" "$work"
  if [ "$status" -ne 0 ] && [ "$status" -ne 77 ]; then
    for pattern in "${logs[@]}"; do
      for log in "$work"/$pattern; do
        [ -f "$log" ] || continue
        echo "== $log"
        tail -n 20 "$log"
      done
    done
  fi
  for folder in "${mounts[@]}"; do
    ! mountpoint -q "$work/$folder" || umount "$work/$folder"
  done
  rm -rf -- "$work"
  [ "$clusterTest" = false ] || [ -z "${ZAVRIX_FLEET_RECORD:-}" ] ||
    rm -f -- "$ZAVRIX_FLEET_RECORD"
  exit "$status"
}

# startCluster NODES [OPTION...]: the loopback cluster of NODES nodes in
# work/cluster (local-cluster.sh start), SLURM_CONF pointing at it;
# stopCluster ends it (local-cluster.sh stop).
startCluster() {
  eval "$(bash "$localCluster" start "$work/cluster" "$@")"
}
stopCluster() {
  bash "$localCluster" stop "$work/cluster"
}

# capture COMMAND...: runs COMMAND, its output (standard output and error)
# in output, shown, and its exit status in status.
capture() {
  set +e
  output=$("$@" 2>&1)
  status=$?
  set -e
  echo "$output"
}

# state NODE: its state and reason as sinfo gives them, "idle|none" (a
# state's "*", not responding, left out).
state() {
  sinfo -h -N -n "$1" -o '%T|%E' | sed 's/^\([a-z]*\)\*/\1/'
}

# reaches NODE PATTERN [SECONDS]: waits (30 s at most, else SECONDS) until
# the node's state matches PATTERN (grep -E, the whole line), a state on
# its way there being no fault; false when it did not.
reaches() {
  local _
  for _ in $(seq $((${3:-30} * 10))); do
    grep -Eqx -- "$2" <<<"$(state "$1")" && return
    sleep 0.1
  done
  return 1
}
