#!/usr/bin/env bash
# Our scheduler beside TaskJuggler (Debian's tj3) on the same random networks.
# Run by hand, not by CI:  bash bench/taskjuggler_compare.sh [build dir]
#
# For 1k and 10k tasks it prints our Calculate time beside tj3's whole run
# (reading, scheduling, one report), on finish-to-start/start-to-start
# networks on a Monday-to-Friday calendar, and on finish-to-start networks on
# a 7-day calendar, where both must agree on the project's end.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"

if ! command -v tj3 >/dev/null 2>&1; then
  echo "tj3 is missing; installing Debian's tj3 package"
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y tj3; else sudo apt-get install -y tj3; fi
fi

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release
fi
cmake --build "$build" --target bench_scheduler_taskjuggler
build="$(cd "$build" && pwd)"
ours="$(find "$build" -name bench_scheduler_taskjuggler -type f -perm -u+x | head -n 1)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

status=0
printf '%-8s %-6s %-5s %12s %12s %12s %12s %s\n' tasks links week ours_ms tj3_ms our_end tj3_end agree
for tasks in 1000 10000; do
  for kind in "fsss 5" "fs 7"; do
    set -- $kind
    links=$1 week=$2
    name="net_${tasks}_${links}_${week}"
    line="$(cd "$work" && "$ours" "$tasks" 1 "$links" "$week" "$name.tjp")"
    ours_ms="$(sed -n 's/.*ours_ms=\([0-9.]*\).*/\1/p' <<<"$line")"
    our_end="$(sed -n 's/.*end=\([0-9-]*\).*/\1/p' <<<"$line")"
    start=$(date +%s%N)
    (cd "$work" && tj3 --no-color --silent "$name.tjp" >/dev/null)
    tj_ms=$(( ($(date +%s%N) - start) / 1000000 ))
    tj_end="$(tail -n +2 "$work/$name.tjp.ends.csv" | cut -d';' -f2 | tr -d '"' | sort | tail -n 1)"
    agree="-"
    if [ "$links" = fs ] && [ "$week" = 7 ]; then
      if [ "$our_end" = "$tj_end" ]; then agree=yes; else agree=NO; status=1; fi
    fi
    printf '%-8s %-6s %-5s %12s %12s %12s %12s %s\n' "$tasks" "$links" "$week" "$ours_ms" "$tj_ms" \
      "$our_end" "$tj_end" "$agree"
  done
done
exit $status
