#!/usr/bin/env bash
# The threaded tests (I/O engine, pools, packets, message windows) under
# ThreadSanitizer. scripts/tsan.sh [ctest -R pattern]
# Widget tests are left out: Qt itself is not built with ThreadSanitizer, so
# the hand-overs inside QtCore (a blocking queued call, say) are invisible to it
# and it reports races that are not there. The same holds for the widget suites
# whose names happen to match the pattern (the core's main form and the FTP
# progress window among them: threads of Qt's global pool race inside Qt while
# widgets paint and at exit), and for a core shown on an X display (Qt's own
# D-Bus thread).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=$root/build/tsan
bash "$root/scripts/build.sh" "$build" -DKW_TSAN=ON -DKW_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
export QT_QPA_PLATFORM=offscreen
# Inherited by the programs the end-to-end tests start (core, control, server).
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" -R "${1:-Io|Engine|Pool|Win|Thread|Socket|Comm|Packet|OrderList|Lock|ClientTest|DispatchTest|HostMgr|CoreReconnect|CoreFiles|FileManager|ComServer}" \
  -E "^(Vcl|Gdi|Controls|PrjGrid|TaskCalendar|Grid|MainFormTest|KwFtpTest\\.ProgressWindow|ModuleWindowRoad\\.TheScreen)"
