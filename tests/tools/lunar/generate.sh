#!/usr/bin/env bash
# Regenerates the lunar month-start fixture from npm's lunar-javascript.
# Run by hand when the fixture must change; the build never runs it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm init -y >/dev/null && npm install --no-save lunar-javascript@1.7.7 >/dev/null)
NODE_PATH=$work/node_modules node "$here/month_starts.js" \
  > "$here/../../../tools/controls/testdata/lunar_month_starts.csv"
