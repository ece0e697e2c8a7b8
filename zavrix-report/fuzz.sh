#!/usr/bin/env bash
# Fuzzes the results-file reader and the output forms with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, seeded with the fixtures.
# Usage: fuzz.sh [SECONDS]   (default 60). Exits non-zero on any finding;
# the input that caused it is left in the work folder it names.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
clang=$(command -v clang++-14 || command -v clang++)
work=$(mktemp -d "${TMPDIR:-/tmp}/zavrix-report-fuzz.XXXXXX")
echo "fuzz.sh: building in $work"

mkdir "$work/corpus"
cp "$here"/fixtures/* "$work/corpus/"
"$clang" -std=c++17 -O1 -g -I"$here/.." \
  -fsanitize=fuzzer,address,undefined,float-divide-by-zero \
  -fno-sanitize-recover=all \
  "$here/fuzz.cpp" "$here/results.cpp" "$here/formats.cpp" "$here/chart.cpp" \
  -o "$work/fuzz-report"

cd "$work"
# One process: two cores may be all there is.
"$work/fuzz-report" -max_total_time="$seconds" -timeout=10 \
  -rss_limit_mb=2048 -max_len=16384 -artifact_prefix="$work/" \
  -print_final_stats=1 corpus
echo "fuzz.sh: no findings in $seconds s"
rm -rf "$work"
