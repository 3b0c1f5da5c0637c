#!/usr/bin/env bash
# By hand: paints the same 10k plan in KGantt (Debian's libkgantt-dev, Qt 5)
# and in our Gantt chart, in the same 1920x1080 view, and prints both.
# Installs libkgantt-dev and qtbase5-dev with apt-get (needs root).
# bench/kgantt_compare.sh [build folder of bench_charts_gantt, default build/bench]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
apt-get install -y --no-install-recommends libkgantt-dev qtbase5-dev >/dev/null
if [[ ! -x "$build/bench/bench_charts_gantt" ]]; then
  bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DKW_TESTS=OFF
fi
KW_GANTT_PLAN_OUT="$work/plan.tsv" "$build/bench/bench_charts_gantt"
g++ -O2 -std=c++17 -fPIC "$root/bench/kgantt_paint.cpp" -o "$work/kgantt_paint" \
  $(pkg-config --cflags --libs Qt5Widgets Qt5PrintSupport) -I/usr/include/KGantt -lKGantt
echo "== KGantt"
"$work/kgantt_paint" "$work/plan.tsv"
echo "== ours"
"$build/bench/bench_charts_gantt" --benchmark_filter='BM_GanttPaint/10000/' 2>/dev/null | grep BM_
