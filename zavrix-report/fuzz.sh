#!/usr/bin/env bash
# Fuzzes the results-file reader and the output forms with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer, seeded with the fixtures.
# CMake builds the target (zavrix-report-fuzz) with clang in a work folder.
# Usage: fuzz.sh [SECONDS]   (default 60). Exits non-zero on any finding;
# the input that caused it is left in the work folder it names.
set -euo pipefail
seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
clang=$(command -v clang++-14 || command -v clang++)
work=$(mktemp -d "${TMPDIR:-/tmp}/zavrix-report-fuzz.XXXXXX")
echo "fuzz.sh: building in $work"

cmake -S "$here/.." -B "$work/build" -G Ninja -DCMAKE_CXX_COMPILER="$clang" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DZAVRIX_REPORT_FUZZ=ON >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" --target zavrix-report-fuzz
# Each seed: a byte giving the length of the file name (10), the name, then
# a fixture (a screens' file of a fixture's folder too).
mkdir "$work/corpus"
find "$here/fixtures" -type f -print0 | while IFS= read -r -d '' fixture; do
  seed=${fixture#"$here/fixtures/"}
  { printf '\nZAVRIX.txt'; cat "$fixture"; } >"$work/corpus/${seed//\//-}"
done

cd "$work"
# One process: two cores may be all there is.
"$work/build/zavrix-report/zavrix-report-fuzz" -max_total_time="$seconds" \
  -timeout=10 -rss_limit_mb=2048 -max_len=16384 -artifact_prefix="$work/" \
  -print_final_stats=1 corpus
echo "fuzz.sh: no findings in $seconds s"
rm -rf "$work"
