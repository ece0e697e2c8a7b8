#!/usr/bin/env bash
# Guards against alert rules that Prometheus would refuse, or that fire
# where they should not or stay silent where they should (alerts_test.yml,
# promtool's unit tests of fleet/examples/zavrix.rules.yml). Exit 77 (skip)
# where promtool is missing.
#
# Usage: alerts.sh
set -euo pipefail

here=$(dirname "$0")
# shellcheck source=tests/fleet/helpers.sh
. "$here/helpers.sh"
requireTools prometheus promtool

promtool check rules "$here/../../fleet/examples/zavrix.rules.yml"
promtool test rules "$here/alerts_test.yml"
