#!/usr/bin/env bash
# Builds the fuzz targets with clang and libFuzzer and runs each for a while
# on its seed corpus. scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=$root/build/fuzz
CC=clang CXX=clang++ bash "$root/scripts/build.sh" "$build" -DKW_FUZZ=ON -DKW_TESTS=OFF -DKW_BENCH=OFF
seconds=${1:-30}
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
status=0
for target in "$build"/fuzz/fuzz_*; do
  [[ -x "$target" ]] || continue
  name=$(basename "$target")
  work=$build/corpus/$name
  mkdir -p "$work"
  echo "== $name ($seconds s)"
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 "$work" "$root/fuzz/corpus/$name" \
    >"$build/$name.log" 2>&1 || { status=1; tail -40 "$build/$name.log"; }
done
exit $status
