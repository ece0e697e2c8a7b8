# shellcheck shell=bash
# Sourced by the fleet summary's benchmarks (bench/fleet.sh,
# bench/fleet-screens.sh), which set $report (zavrix-report) and $work (a
# scratch folder).

# measure WHAT ARGS...: one line of zavrix-report ARGS's wall time and peak
# memory, and the last line it printed; exits 1 with /usr/bin/time's report
# unless it ended with 3 (the fleets hold faulty nodes).
measure() {
  local what=$1
  shift
  local status=0
  # shellcheck disable=SC2154 # report and work: set by the sourcing script
  /usr/bin/time -v "$report" "$@" >"$work/out" 2>"$work/time" || status=$?
  [ "$status" -eq 3 ] || {
    cat "$work/time"
    exit 1
  }
  printf '%-28s %6s s  %6s MB peak  (%s)\n' "$what" \
    "$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): 0://p' "$work/time")" \
    "$(awk '/Maximum resident set size/ {printf "%.1f", $6 / 1024}' "$work/time")" \
    "$(tail -n 1 "$work/out" | cut -c1-60)"
}
