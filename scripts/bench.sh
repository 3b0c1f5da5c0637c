#!/usr/bin/env bash
# Builds optimised and runs every benchmark; each prints its baseline beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=$root/build/bench
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKW_TESTS=OFF
for b in "$build"/bench/bench_*; do
  [[ -x "$b" ]] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
