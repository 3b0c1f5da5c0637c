#!/usr/bin/env bash
# Every test under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
KW_BUILD_DIR=$root/build/asan bash "$root/scripts/test.sh" -DKW_SANITIZE=ON -DKW_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
