#!/usr/bin/env bash
# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Inherited by the programs the end-to-end tests start (core, control, server).
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}
KW_BUILD_DIR=$root/build/asan bash "$root/scripts/test.sh" -DKW_SANITIZE=ON -DKW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
