#!/usr/bin/env bash
# Builds optimised and runs every benchmark program; each prints its ratios to
# the baseline it measures in the same run. A program that fails is reported
# and the others still run; the script then exits non-zero, naming them.
#
#   scripts/bench.sh [benchmark options...]
#     e.g. scripts/bench.sh --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#
# Environment:
#   KW_BENCH_DIR   build folder (default build/bench)
#   KW_JOBS        build jobs (default: every core)
#   KW_BENCH_ONLY  extended regular expression: run only the programs it matches
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${KW_BENCH_DIR:-$root/build/bench}
jobs=${KW_JOBS:-$(nproc)}
only=${KW_BENCH_ONLY:-}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKW_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"

ran=0
failed=()
for b in "$build"/bench/bench_*; do
  [[ -f $b && -x $b ]] || continue
  name=$(basename "$b")
  [[ -z $only || $name =~ $only ]] || continue
  echo "== $name"
  ran=$((ran + 1))
  status=0
  case $name in
    # Our side of the comparison with TaskJuggler: it takes a network to
    # write, so its own script drives it beside tj3.
    bench_scheduler_taskjuggler) bash "$root/bench/taskjuggler_compare.sh" "$build" || status=$? ;;
    *) "$b" "$@" || status=$? ;;
  esac
  if ((status != 0)); then
    echo "!! $name failed (exit $status)" >&2
    failed+=("$name")
  fi
done

if ((ran == 0)); then
  echo "!! no benchmark program found in $build/bench" >&2
  exit 1
fi
if ((${#failed[@]} > 0)); then
  echo "!! ${#failed[@]} of $ran benchmark programs failed: ${failed[*]}" >&2
  exit 1
fi
echo "== all $ran benchmark programs ran"
