#!/usr/bin/env bash
# The automation objects as a page script drives them: a report of a plan's
# tasks previewed (PNG) and printed (PDF), that PDF kept as an attachment on
# a loopback FTP server and fetched back, the name dialog and the progress
# window grabbed.
# tools/automation/demo/run_demo.sh BUILD_DIR OUT_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
build=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
server_pid=
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_CONFIG_HOME=$work/config XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$work/home" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
/usr/bin/python3 "$root/tests/support/ftp_server.py" --home "$work/home" --log "$work/ftp.log" \
  --ready "$work/ready" --encoding gbk >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 200); do [[ -f "$work/ready" ]] && break; sleep 0.05; done
port=$(awk '/PORT/ {print $2}' "$work/ready")

# The page script: report first, then the attachment round trip.
definition=$(base64 -w0 "$here/plan_report.xml")
{
  echo "var r = new BSTools.KwFrxReport"
  echo "r.ReportFileString = \"$definition\""
  echo 'r.Caption = "计划任务报表"'
  echo 'r.AddMasterField("id", "int", 4, "编号")'
  echo 'r.AddMasterField("name", "nvarchar", 60, "任务名称")'
  echo 'r.AddMasterField("start", "nvarchar", 10, "开始")'
  echo 'r.AddMasterField("finish", "nvarchar", 10, "完成")'
  echo 'r.AddMasterField("days", "decimal", 19, "工期")'
  while IFS='|' read -r id name start finish days; do
    printf 'r.SetMasterValue("%s\\t%s\\t%s\\t%s\\t%s")\n' "$id" "$name" "$start" "$finish" "$days"
  done < "$here/plan_tasks.txt"
  echo 'r.SetRptData("标题", "办公楼工程进度计划")'
  echo 'r.SetRptData("单位", "示例建设项目部")'
  echo 'r.SetRptData("制表人", "计划科")'
  echo "r.ShowReport()"
  echo "var f = new BSTools.KwFtp"
  echo "f.Initialize(\"127.0.0.1\", $port, true, \"kw\", \"secret\", \"/附件/报表\")"
  echo "f.Upload()"
  echo "var id = f.AttachId"
  echo "var name = f.FileName"
  echo "print f.AttachName"
  echo "f.Download(id, name)"
  echo "print f.FileName"
  echo "f.Close()"
} > "$work/demo.kws"
cat > "$work/ui.txt" <<UI
grab $out/report-preview.png
press 打印
print $out/plan-report.pdf
press 放大
grab $out/report-preview-zoomed.png
close
open $out/plan-report.pdf
type 进度计划报表
grab $out/attachment-name.png
press 确定
snap $out/progress-window.png
save $out/plan-report-downloaded.pdf
UI
KW_UI_SCRIPT=$work/ui.txt QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
  "$build/scripthost/kwbs-script" --register "$build/tools/libKwBSTools.so" "$work/demo.kws"
cmp "$out/plan-report.pdf" "$out/plan-report-downloaded.pdf"
echo "automation demo: report, preview and the attachment round trip in $out"
