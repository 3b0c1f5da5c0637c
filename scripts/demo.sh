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

# The dev server: a fresh state, a user with a random password, the sample
# modules signed with a fresh key, on a loopback port of the system's choice.
devserver=$build/devserver/vessa-devserver
ds=$out/devserver
rm -rf "$ds"
mkdir -p -m 700 "$ds"
cp -r "$build/modules" "$ds/modules"
rm -f "$ds"/modules/*.sig
"$devserver" keygen --out "$ds/signing.key"
"$devserver" sign --key "$ds/signing.key" "$ds/modules" >/dev/null
(umask 077 && head -c 18 /dev/urandom | base64 | tr -d '/+=' >"$ds/password")
"$devserver" user add --state "$ds/state" --code demo --id 1 --name 演示用户 <"$ds/password" >/dev/null
head -c 18 /dev/urandom | base64 | "$devserver" user add --state "$ds/state" --code li --id 2 --name 李工 >/dev/null
"$devserver" accbook add --state "$ds/state" --id 01 --name 演示帐套
"$devserver" sql --state "$ds/state" <"$root/examples/modules/catalogue.sql"
"$devserver" sql --state "$ds/state" <<'SQL'
insert or replace into settings values('sysparams', 'company=演示公司');
insert or replace into sync_items values('300407', ''), ('300409', ''), ('300411', ''), ('300413', '');
SQL
"$devserver" serve --state "$ds/state" --modules "$ds/modules" --listen 127.0.0.1:0 \
  --record "$ds/record.jsonl" >"$ds/start.json" 2>"$ds/server.log" &
server=$!
trap 'kill $server 2>/dev/null || true; wait $server 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  [[ -s "$ds/start.json" ]] && break
  kill -0 $server 2>/dev/null || { cat "$ds/server.log"; exit 1; }
  sleep 0.1
done
echo "dev server: $(head -n 1 "$ds/start.json")"
echo "dev server user: demo, password in $ds/password; admin: $devserver admin --state $ds/state stats"

"$build/examples/demo/kw-demo" "$out"
# The system's main road: a page script (examples/demo/road.kws, run by
# kwbs-script) makes the browser control KwBSClient.Main, hands it a refusing
# server and the dev server, the settings and the credentials, and asks for
# the sample module's window; the control starts KwBSCore, which fails over,
# logs in, downloads and verifies the module and opens its window
# (module-window.png; on an Xvfb screen when there is no display). The core
# is then killed: the control starts another, which logs in again; the page
# logs out and unloads the control, which ends the core. The control is
# registered for a user of the demo's own (XDG_CONFIG_HOME).
port=$(sed -n 's/.*"port":\([0-9]*\).*/\1/p' "$ds/start.json" | head -n 1)
od -An -v -tx1 "$ds/signing.key.pub" | tr -d ' \n' >"$ds/module-keys" && echo >>"$ds/module-keys"
rm -rf "$out/road-config"
XDG_CONFIG_HOME="$out/road-config" "$build/scripthost/kwbs-script" --register "$build/client_control/libKwBSClient.so"
XDG_CONFIG_HOME="$out/road-config" KWBS_MODULE_KEYS="$ds/module-keys" \
  "$build/examples/demo/kw-road" "$out" 127.0.0.1 "$port" "$ds/password" "$root/examples/demo/road.kws"
# The module-file update: a module changed after it was signed is fetched
# twice, then refused and nothing of it placed; the other files arrive, each
# ELF file verified before it is placed. The signed module is put back after.
cp "$ds/modules/kwsample.dll" "$ds/kwsample.dll.signed"
printf 'changed after signing' >>"$ds/modules/kwsample.dll"
"$devserver" admin --state "$ds/state" rescan >/dev/null
"$build/examples/demo/kw-fetch" "$out/fetch" 127.0.0.1 "$port" "$ds/password" "$ds/signing.key.pub"
mv "$ds/kwsample.dll.signed" "$ds/modules/kwsample.dll"
"$devserver" admin --state "$ds/state" rescan >/dev/null
# The automation objects driven by a page script: a report, its PDF kept as an FTP attachment.
bash "$root/tools/automation/demo/run_demo.sh" "$build" "$out"
# An instant message from a second user reaching the core: its pop-up slides
# in and is pictured (im-popup.png; on an Xvfb screen when there is no display).
KWBS_MODULE_KEYS="$ds/module-keys" \
  "$build/examples/demo/kw-im" "$out" 127.0.0.1 "$port" "$ds/password" "$ds/state"
