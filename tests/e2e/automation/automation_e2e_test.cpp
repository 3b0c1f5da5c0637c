// Page scripts run by kwbs-script against the tools library's objects: a
// report previewed and printed, attachments kept on a loopback FTP server,
// modules handed to a running builder or to a stand-in builder program.
// Dialogs and modal windows are answered by the unattended mode's script.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/paths.h"
#include "platform/base/registry.h"
#include "tools/automation/base64.h"
#include "tools/automation/ftp_test_server.h"

// The child gets this process's whole environment, copied below the extra entries.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A status of -1 means the program never started; otherwise it is the exit code, or 128 plus the
// signal number.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs a program with extra environment variables, its output in files.
Outcome Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env, const fs::path& folder) {
  // The extra entries are placed ahead of the inherited ones, and duplicate names are not removed.
  std::vector<std::string> env = extra_env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  std::vector<char*> args, envp;
  // posix_spawn takes non-const char pointers; the strings stay alive in argv and env until the
  // call returns.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  // Both files have fixed names inside folder and are truncated on each run. A later Spawn into
  // the same folder overwrites them, which is harmless here only because each Outcome already
  // holds its text.
  const std::string out = (folder / "stdout").string(), err = (folder / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that reads it gets end of file at once instead of
  // blocking the test.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  Outcome run;
  // posix_spawn does not search PATH, so args[0] must be a full path, as in /usr/bin/pdftotext.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by SIGKILL (9) reports 137.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The files are read even when the spawn failed, giving empty text if they were never created.
  run.out = sys::TryReadFileBytes(out).value_or("");
  run.err = sys::TryReadFileBytes(err).value_or("");
  return run;
}

// Produces a script text literal. A tab is written as \t because the parser refuses control
// characters inside text; for example, 1<TAB>任务1 becomes "1\t任务1".
std::string Quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') q += '\\';
    if (c == '\t') {
      q += "\\t";
      continue;
    }
    q += c;
  }
  return q + "\"";
}

class AutomationE2e : public ::testing::Test {
 protected:
  // The temporary folder lives as long as the fixture, so each test gets a fresh config, cache and
  // runtime.
  fs::path Dir() const { return dir_.path().toStdString(); }
  // Runs the script with the unattended answers, the library registered
  // into this test's own store.
  Outcome Script(const std::string& script, const std::vector<std::string>& ui, std::vector<std::string> sets = {}) {
    // The page script and the answers file are rewritten on each call, one UI answer per line, in
    // the order the dialogs will ask.
    std::ofstream(Dir() / "page.kws") << script;
    std::ofstream ui_file(Dir() / "ui.txt");
    for (const auto& line : ui) ui_file << line << "\n";
    ui_file.close();
    // Each entry of sets becomes a "--set NAME=VALUE" pair placed before the script path, which
    // makes NAME readable as a variable (PORT in the attachments test).
    std::vector<std::string> argv = {KW_SCRIPT_HOST, "--register", KW_TOOLS_LIBRARY};
    for (const auto& s : sets) {
      argv.push_back("--set");
      argv.push_back(s);
    }
    argv.push_back((Dir() / "page.kws").string());
    // The XDG folders point into the test folder, so the host reads the settings that WriteSetting
    // stored under config. The offscreen platform lets its windows run without a display.
    return Spawn(argv,
                 {"XDG_CONFIG_HOME=" + (Dir() / "config").string(), "XDG_CACHE_HOME=" + (Dir() / "cache").string(),
                  "XDG_RUNTIME_DIR=" + (Dir() / "runtime").string(), "KW_UI_SCRIPT=" + (Dir() / "ui.txt").string(),
                  "QT_QPA_PLATFORM=offscreen"},
                 Dir());
  }
  // The settings store is rooted at config/VessaBS, the folder the host sees through
  // XDG_CONFIG_HOME. The key is created if missing (true), and the setting must be written before
  // Script runs.
  void WriteSetting(const char* key, const char* name, const std::string& value) {
    sys::ScopedRegistryFolder store(Dir() / "config" / "VessaBS");
    sys::TRegistry reg(sys::HKEY_CURRENT_USER);
    reg.OpenKey(key, true);
    reg.WriteString(name, value);
  }

  QTemporaryDir dir_;
};

const char* kReport =
    "<?xml version='1.0' encoding='UTF-8'?>\n"
    "<report><page font='Noto Sans CJK SC'>\n"
    "<band type='reportTitle' height='14'><text width='190' height='12' fontHeight='24' bold='true' "
    "align='center'>[标题]</text></band>\n"
    "<band type='pageHeader' height='8'><text width='30' height='8' frame='all' fill='#E0E0E0'>编号</text>"
    "<text left='30' width='160' height='8' frame='all' fill='#E0E0E0'>名称</text></band>\n"
    "<band type='masterData' dataSet='主表' height='8'><text width='30' height='8' frame='all'>[主表.\"编号\"]</text>"
    "<text left='30' width='160' height='8' frame='all'>[主表.\"名称\"]</text></band>\n"
    "<band type='pageFooter' height='8'><text width='190' height='8' align='center'>第 [Page#] 页 / 共 "
    "[TotalPages#] 页</text></band>\n"
    "</page></report>\n";

TEST_F(AutomationE2e, ReportPreviewAndPrintedPdf) {
  std::string script = "var r = new BSTools.KwFrxReport\n";
  script += "r.ReportFileString = " + Quoted(StrToBase64(kReport)) + "\n";
  script += "r.Caption = \"任务报表\"\n";
  script += "r.AddMasterField(\"id\", \"int\", 4, \"编号\")\n";
  script += "r.AddMasterField(\"name\", \"nvarchar\", 40, \"名称\")\n";
  // Each of the 80 rows holds two tab-separated values for the two master fields; 80 rows make the
  // three pages checked below.
  for (int i = 1; i <= 80; ++i) script += "r.SetMasterValue(" + Quoted(std::to_string(i) + "\t任务" + std::to_string(i)) + ")\n";
  script += "r.SetRptData(\"标题\", \"项目任务表\")\nr.ShowReport()\nprint r.ReportFileString\n";
  const fs::path png = Dir() / "preview.png", pdf = Dir() / "report.pdf";
  // The answers are used in order: save the preview as an image, go to the next page, press print,
  // print to the PDF file, then close.
  const Outcome run = Script(script, {"grab " + png.string(), "press 下页", "press 打印", "print " + pdf.string(), "close"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  // A printed property appears as "= " followed by its quoted value, so this checks that the
  // report text reads back exactly as it was set.
  EXPECT_NE(run.out.find("= \"" + StrToBase64(kReport) + "\""), std::string::npos) << run.out;
  EXPECT_FALSE(QImage(QString::fromStdString(png.string())).isNull());
  const Outcome text = Spawn({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}, {}, Dir());
  EXPECT_NE(text.out.find("任务表"), std::string::npos) << text.out.substr(0, 400);
  EXPECT_NE(text.out.find("任务80"), std::string::npos);
  // The CJK font maps some characters to look-alike radicals in the text layer
  // (目 -> ⽬, 页 -> ⻚), so only the others are compared.
  EXPECT_NE(text.out.find("第3"), std::string::npos);
  // "第3" and "/共3" show the footer's page number and page total both reaching 3, which agrees with
  // the page count from pdfinfo.
  EXPECT_NE(text.out.find("/共3"), std::string::npos);
  const Outcome info = Spawn({"/usr/bin/pdfinfo", pdf.string()}, {}, Dir());
  EXPECT_NE(info.out.find("Pages:           3\n"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("(A4)"), std::string::npos) << info.out;
}

TEST_F(AutomationE2e, AttachmentsUploadDownloadOpenDelete) {
  ftptest::FtpTestServer server({.encoding = "gbk"});
  const fs::path opened = Dir() / "opened";
  // The opener copies to a .tmp name and then renames, so the poll below never sees a half-written
  // file.
  std::ofstream(Dir() / "opener.sh") << "#!/bin/sh\ncp \"$1\" \"" << opened.string() << ".tmp\" && mv \""
                                     << opened.string() << ".tmp\" \"" << opened.string() << "\"\n";
  fs::permissions(Dir() / "opener.sh", fs::perms::owner_all);
  WriteSetting("SOFTWARE\\Vessaest\\KwFtp", "Opener", (Dir() / "opener.sh").string());
  // 300000 bytes of i*7 (truncated to a char) give varied content, so a truncated or reordered
  // transfer fails the comparison.
  std::string data(300000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  std::ofstream(Dir() / "计划.final.pdf", std::ios::binary) << data;
  const std::string script =
      "var f = new BSTools.KwFtp\n"
      "f.Initialize(\"127.0.0.1\", PORT, true, \"kw\", \"secret\", \"/附件/2026\")\n"
      "f.Upload()\n"
      "var id = f.AttachId\n"
      "print f.AttachName\n"
      "print f.FileName\n"
      "var name = f.FileName\n"
      "f.Download(id, name)\n"
      "print f.FileName\n"
      "f.Open(id, \"进度计划.pdf\")\n"
      "f.Delete(id, \"进度计划.pdf\")\n"
      "print f.AttachId\n"
      "f.Close()\n";
  const fs::path copy = Dir() / "copy.pdf";
  // "open" picks the file to upload and "type" replaces its name; the expected output shows the
  // typed name as the attachment name, with the extension of "计划.final.pdf" kept in FileName.
  // "save" picks where Download writes.
  const Outcome run = Script(script,
                         {"open " + (Dir() / "计划.final.pdf").string(), "grab " + (Dir() / "name.png").string(),
                          "type 进度计划", "press 确定", "save " + copy.string()},
                         {"PORT=" + std::to_string(server.Port())});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("= \"进度计划\"\n= \"进度计划.pdf\"\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("= \"" + copy.string() + "\"\n"), std::string::npos) << run.out;
  EXPECT_EQ(sys::ReadFileBytes(copy), data);
  // The opener may still be running after the script has ended, so its copy is awaited for up to
  // 20 seconds.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(opened) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(sys::TryReadFileBytes(opened).value_or(""), data) << run.err;
  // Delete must leave the remote folder empty and send an FTP DELE command.
  EXPECT_TRUE(fs::is_empty(server.Home() / "附件" / "2026")) << "deleted";
  EXPECT_NE(server.Log().find("DELE "), std::string::npos);
  // The password given to Initialize must never appear in the host's error output.
  EXPECT_EQ(run.err.find("secret"), std::string::npos);
}

TEST_F(AutomationE2e, ShowModuleReachesTheRunningBuilderOrStartsOne) {
  // A running builder (another process) gets the message.
  const fs::path record = Dir() / "builder.txt";
  win::PROCESS_INFORMATION peer;
  ASSERT_TRUE(win::CreateProcess(KW_BUILDER_WINDOW, {record.string()},
                                 std::vector<std::string>{"XDG_RUNTIME_DIR=" + (Dir() / "runtime").string(),
                                                          "QT_QPA_PLATFORM=offscreen"},
                                 "", peer));
  // The builder renames its record into place only after its window exists, so seeing the file
  // means the message can be delivered.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(record) && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string script = "var l = new BSTools.KwCSLoader\nl.ShowModule(\"001\", \"u01\", \"pass word\", 7)\n";
  Outcome run = Script(script, {});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The builder quits after its first show-module message, so its exit confirms delivery before
  // the record is read.
  EXPECT_EQ(win::WaitForSingleObject(peer.hProcess, 20000), win::WAIT_OBJECT_0);
  win::CloseHandle(peer.hProcess);
  EXPECT_EQ(sys::ReadFileBytes(record), "ready\nmodule 7\n");

  // None running: the stand-in builder starts with the four arguments.
  const fs::path bin = Dir() / "bin";
  fs::create_directories(bin);
  // The fake builder is a shell script that writes its arguments separated by '|' and then renames
  // the file into place. The expected text maps ShowModule's arguments to -A, -U, -P and -M, and
  // the password's space stays inside one argument.
  std::ofstream(bin / "kwvessabuilder.exe") << "#!/bin/sh\nprintf '%s|' \"$@\" > \"$0.tmp\" && mv \"$0.tmp\" \""
                                            << (Dir() / "args").string() << "\"\n";
  fs::permissions(bin / "kwvessabuilder.exe", fs::perms::owner_all);
  // The builder from the first part has exited, so with no builder running the host must start the
  // program found through BuilderPath.
  WriteSetting("SOFTWARE\\Vessaest", "BuilderPath", bin.string());
  run = Script(script, {});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(Dir() / "args") && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(sys::TryReadFileBytes(Dir() / "args").value_or(""), "-Uu01|-Ppass word|-A001|-M7|");
}

}  // namespace
