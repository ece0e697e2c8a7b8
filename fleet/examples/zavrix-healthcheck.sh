#!/bin/sh
# Slurm's HealthCheckProgram for zavrix-healthcheck(1): install it as
# /etc/slurm/zavrix-healthcheck.sh (mode 755, owned by root) and name it in
# slurm.conf (HealthCheckProgram=/etc/slurm/zavrix-healthcheck.sh).
#
# slurmd runs it as root without arguments, with SLURMD_NODENAME alone in
# its environment, and logs its standard output only when it exits with
# another status than 0 ("error: health_check failed: rc:3 output:..." in
# slurmd's log); it drops standard error and every line of a check that
# found the node ok. So this passes the check its options, prints the
# check's line, its errors too, for slurmd's log, and sends it to syslog
# as well, tagged zavrix-healthcheck (journalctl -t zavrix-healthcheck), or
# appends it to the file ZAVRIX_HEALTHCHECK_LOG names.
#
# Given arguments, it passes those instead of its own options (a loopback
# cluster's wrapper, fleet/local-cluster.sh, gives each node its state
# folder so); ZAVRIX_HEALTHCHECK names another check to run.
check=${ZAVRIX_HEALTHCHECK:-/usr/bin/zavrix-healthcheck}
[ $# -gt 0 ] ||
  set -- --drain --textfile-dir /var/lib/prometheus/node-exporter

line=$("$check" "$@" 2>&1)
status=$?
printf '%s\n' "$line"
if [ -n "${ZAVRIX_HEALTHCHECK_LOG:-}" ]; then
  printf '%s\n' "$line" | sed "s/^/$(date +%FT%T) /" >>"$ZAVRIX_HEALTHCHECK_LOG"
else
  # ok, needs attention, could not run.
  case $status in
  0) priority=daemon.info ;;
  3) priority=daemon.warning ;;
  *) priority=daemon.err ;;
  esac
  printf '%s\n' "$line" | logger -t zavrix-healthcheck -p "$priority"
fi
exit "$status"
