#!/usr/bin/env bash
# The threaded tests (I/O engine, pools, message windows) under ThreadSanitizer.
# scripts/tsan.sh [ctest -R pattern]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=$root/build/tsan
bash "$root/scripts/build.sh" "$build" -DKW_TSAN=ON -DKW_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" -R "${1:-Io|Engine|Pool|Win|Thread|Socket|Comm}"
