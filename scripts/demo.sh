#!/usr/bin/env bash
# Installs what is missing, builds, and runs the demo.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${KW_BUILD_DIR:-$root/build/demo}
bash "$root/scripts/build.sh" "$build" -DKW_TESTS=OFF -DKW_BENCH=OFF
out=${KW_DEMO_OUT:-$root/build/demo-out}
mkdir -p "$out"
if [[ -z "${DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" ]]; then
  export QT_QPA_PLATFORM=offscreen
fi
"$build/examples/demo/kw-demo" "$out"
bash "$root/tools/automation/demo/run_demo.sh" "$build" "$out"
