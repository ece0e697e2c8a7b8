#!/bin/sh
# Slurm's Epilog for zavrix-screen(1) after a failed job: install it as
# /etc/slurm/zavrix-screen-epilog.sh (mode 755, owned by root) and name it
# in slurm.conf (Epilog=/etc/slurm/zavrix-screen-epilog.sh).
#
# slurmd runs it as root on every node of a job once the job has ended,
# with SLURMD_NODENAME, SLURM_JOB_ID and the job's exit status
# (SLURM_JOB_EXIT_CODE, as wait(2) returns it; SLURM_JOB_DERIVED_EC, the
# highest of its steps) in its environment. After a job that did not end
# with status 0 it screens the node at the medium level (about 2 minutes,
# the node held meanwhile: Slurm calls it completing) through
# zavrix-healthcheck, which drains a node with a faulty CPU at once, the CPU
# in the reason, and skips the screen on a node that another job shares.
# The line goes to syslog, tagged zavrix-screen-epilog. It always exits 0:
# an epilog that fails drains the node with Slurm's own reason instead.
#
# ZAVRIX_HEALTHCHECK names another check to run (a test's copy).
check=${ZAVRIX_HEALTHCHECK:-/usr/bin/zavrix-healthcheck}
case ${SLURM_JOB_EXIT_CODE:-0}:${SLURM_JOB_DERIVED_EC:-0} in
0:0 | 0:0:0) exit 0 ;;
esac
line=$("$check" --screen medium --drain 2>&1)
printf 'job %s: %s\n' "${SLURM_JOB_ID:-?}" "$line" |
  logger -t zavrix-screen-epilog -p daemon.notice
exit 0
