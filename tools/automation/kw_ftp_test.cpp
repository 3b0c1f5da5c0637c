/*
 * End-to-end tests of TKwFtpImpl against the loopback server. Each test starts a server, fixes the
 * settings through UseSettings, connects, and scripts the dialogs with uiscript steps. It then
 * checks return values, the three properties, the files on both sides, the server's command log
 * and the boxes the recorder caught.
 */
#include "tools/automation/box_recorder.h"
#include "tools/automation/kw_ftp.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <fstream>

#include "platform/base/paths.h"
#include "platform/vcl/dialogs.h"
#include "platform/vcl/forms.h"
#include "tools/automation/ftp_forms.h"
#include "tools/automation/ftp_names.h"
#include "tools/automation/ftp_test_server.h"

namespace {

namespace fs = std::filesystem;
using ftptest::FtpTestServer;
using ftptest::ServerOptions;

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

class KwFtpTest : public ::testing::Test {
 protected:
  void TearDown() override { vcl::uiscript::Uninstall(); }
  // Calling UseSettings before Initialize keeps the registry out of the tests; the opener is a
  // script in the scratch folder.
  void Start(const ServerOptions& options = {}) {
    server_ = std::make_unique<FtpTestServer>(options);
    KwFtpSettings s;
    s.codePage = ftpnames::ServerCodePage::Utf8;
    s.openTypes = KwFtpSettings::DefaultOpenTypes();
    s.responseTimeoutSec = 3;
    s.opener = (server_->Scratch() / "opener.sh").string();
    // The name appears whole: the test waits for the file, not for its bytes.
    std::ofstream(s.opener) << "#!/bin/sh\nd=$(dirname \"$0\")\nprintf '%s' \"$1\" > \"$d/opened.part\" && "
                               "mv \"$d/opened.part\" \"$d/opened\"\n";
    fs::permissions(s.opener, fs::perms::owner_all);
    ftp_.UseSettings(s);
    ftp_.Initialize("127.0.0.1", server_->Port(), true, "kw", "secret", "/attach");
    // A clean start shows no box; any box here is an initialization error.
    ASSERT_TRUE(boxes_.empty()) << boxes_[0];
  }
  std::string Local(const std::string& name, const std::string& data = {}) const {
    const fs::path p = server_->Scratch() / name;
    // An empty data argument writes nothing and only gives the path.
    if (!data.empty()) std::ofstream(p, std::ios::binary) << data;
    return p.string();
  }
  fs::path Remote(const std::string& name) const { return server_->Home() / "attach" / name; }
  void ExpectFieldsEmpty() const {
    EXPECT_EQ(ftp_.AttachId(), "");
    EXPECT_EQ(ftp_.AttachName(), "");
    EXPECT_EQ(ftp_.FileName(), "");
  }

  QTemporaryDir root_;
  // Points the user root at the temporary folder, so OpenFolder's attachments folder is created
  // there.
  sys::ScopedUserRoot user_root_{root_.path().toStdString()};
  BoxRecorder recorder_;
  std::vector<std::string>& boxes_ = recorder_.texts;
  std::unique_ptr<FtpTestServer> server_;
  TKwFtpImpl ftp_;
};

TEST_F(KwFtpTest, UploadDownloadOpenDelete) {
  Start();
  const std::string data(50000, 'x');
  // 50000 bytes lies above the progress window limit; the typed name has blanks around it, and the
  // checks expect "报告".
  vcl::uiscript::Install({"open " + Local("说明.final.pdf", data), "type  报告 ", "press 确定"});
  ASSERT_EQ(ftp_.Upload(), 1);
  const std::string id = ftp_.AttachId();
  EXPECT_TRUE(ftpnames::IsUuidText(id));
  EXPECT_EQ(ftp_.AttachName(), "报告");
  EXPECT_EQ(ftp_.FileName(), "报告.pdf");
  EXPECT_EQ(sys::ReadFileBytes(Remote("报告" + id + ".pdf")), data);

  vcl::uiscript::Install({"save " + Local("copy.pdf")});
  // A full Windows path is passed; only its name part counts, and FileName becomes the chosen save
  // path.
  ASSERT_EQ(ftp_.Download(id, "C:\\docs\\报告.pdf"), 1);
  EXPECT_EQ(ftp_.FileName(), Local("copy.pdf"));
  EXPECT_EQ(ftp_.AttachName(), "报告");
  EXPECT_EQ(sys::ReadFileBytes(Local("copy.pdf")), data);

  ASSERT_EQ(ftp_.Open(id, "报告.pdf"), 1);
  EXPECT_EQ(ftp_.FileName(), (ftp_.OpenFolder() / "报告.pdf").string());
  // The opener runs as a separate process, so the test polls for up to ten seconds for its output
  // file.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!fs::exists(server_->Scratch() / "opened") && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(sys::ReadFileBytes(server_->Scratch() / "opened"), ftp_.FileName());

  ASSERT_EQ(ftp_.Delete(id, "报告.pdf"), 1);
  EXPECT_FALSE(fs::exists(Remote("报告" + id + ".pdf")));
  EXPECT_TRUE(boxes_.empty()) << boxes_[0];
}

TEST_F(KwFtpTest, ProgressWindowAboveTenKilobytes) {
  Start();
  // 10240 bytes is exactly at the limit and shows no window, while one byte more shows one; either
  // way, no window is left after the call.
  for (const auto& [size, windows] : {std::pair{10240, 0}, {10241, 1}}) {
    std::ofstream(Remote(std::string("a") + kId + ".bin"), std::ios::binary) << std::string(size, 'y');
    vcl::uiscript::Install({"save " + Local("a.bin")});
    const int before = ftp_.ProgressWindowsShown();
    EXPECT_EQ(ftp_.Download(kId, "a.bin"), 1);
    EXPECT_EQ(ftp_.ProgressWindowsShown() - before, windows) << size;
    EXPECT_EQ(ftp_.ProgressWindow(), nullptr);
  }
}

TEST_F(KwFtpTest, CancelIsQuietAndTheNextCallWorks) {
  Start({.fault = "slow"});
  std::ofstream(Remote(std::string("big") + kId + ".bin"), std::ios::binary) << std::string(2 << 20, 'z');
  std::ofstream(Remote(std::string("small") + kId + ".txt"), std::ios::binary) << "ok";
  QTimer canceller;
  int nested = -1;
  // Every 5 ms the timer looks for the progress window. The first time it finds one, it makes a
  // nested Delete, which busy_ refuses with a box, and then presses Cancel.
  QObject::connect(&canceller, &QTimer::timeout, [&] {
    if (TfrmWait* w = ftp_.ProgressWindow()) {
      if (nested < 0) nested = ftp_.Delete(kId, "big.bin");  // arrives during the transfer
      w->btnCancelClick(nullptr);
    }
  });
  canceller.start(5);
  vcl::uiscript::Install({"save " + Local("big.bin")});
  EXPECT_EQ(ftp_.Download(kId, "big.bin"), 0);
  canceller.stop();
  // The cancel is quiet: the fields are empty, there is no local file, the remote file is kept,
  // and the only box is the nested refusal.
  ExpectFieldsEmpty();
  EXPECT_FALSE(fs::exists(Local("big.bin")));
  EXPECT_EQ(nested, 0);
  ASSERT_EQ(boxes_.size(), 1u) << "only the refused nested call shows a box";
  EXPECT_EQ(boxes_[0], "删除文件错误：正在传输文件，请等当前的传输结束");
  EXPECT_TRUE(fs::exists(Remote(std::string("big") + kId + ".bin")));
  vcl::uiscript::Install({"save " + Local("small.txt")});
  EXPECT_EQ(ftp_.Download(kId, "small.txt"), 1);
  EXPECT_EQ(sys::ReadFileBytes(Local("small.txt")), "ok");
}

TEST_F(KwFtpTest, BadInputsAreRefusedBeforeAnyCommand) {
  Start();
  const std::string before = server_->Log();
  // Eight of the nine cases are refused with a box. "../../etc/passwd" reduces to "passwd", which
  // passes the checks and reaches the save dialog, and the script cancels that dialog.
  const std::pair<std::string, std::string> cases[] = {
      {"not-a-uuid", "a.pdf"},
      {std::string("../../") + kId, "a.pdf"},
      {kId, "../../etc/passwd"},  // the name part is "passwd": allowed, but nothing of the path
      {kId, ""},
      {kId, "dir/.."},
      {kId, "a\x01.pdf"},
      {kId, ".pdf"},
      {kId, "a\r\nDELE x.pdf"},
      {kId, "C:\\dir\\"},
  };
  int refused = 0;
  for (const auto& [id, name] : cases) {
    boxes_.clear();
    vcl::uiscript::Install({"cancel"});
    const int result = ftp_.Download(id, name);
    EXPECT_EQ(result, 0) << name;
    if (name == "../../etc/passwd") {
      EXPECT_TRUE(boxes_.empty());  // the save dialog was offered for "passwd" and cancelled
      continue;
    }
    ++refused;
    ASSERT_EQ(boxes_.size(), 1u) << id << " " << name;
    EXPECT_EQ(boxes_[0].rfind("下载文件错误：", 0), 0u);
    ExpectFieldsEmpty();
    EXPECT_EQ(ftp_.Delete(id, name), 0);
    EXPECT_EQ(ftp_.Open(id, name), 0);
  }
  EXPECT_EQ(refused, 8);
  // The unchanged log shows that no refused call sent any command.
  EXPECT_EQ(server_->Log(), before);
}

TEST_F(KwFtpTest, MissingAndEmptyFiles) {
  Start();
  vcl::uiscript::Install({"save " + Local("m.pdf")});
  // A missing remote file gives one box, empty fields and no local file; an empty remote file
  // downloads as an empty local file.
  EXPECT_EQ(ftp_.Download(kId, "m.pdf"), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].rfind("下载文件错误：", 0), 0u);
  ExpectFieldsEmpty();
  EXPECT_FALSE(fs::exists(Local("m.pdf")));
  std::ofstream(Remote(std::string("e") + kId + ".txt"));
  vcl::uiscript::Install({"save " + Local("e.txt")});
  EXPECT_EQ(ftp_.Download(kId, "e.txt"), 1);
  EXPECT_TRUE(fs::exists(Local("e.txt")));
}

TEST_F(KwFtpTest, NameDialogRefusesNamesThatCannotBeFoundAgain) {
  Start();
  // The script enters "a.b", then only blanks, then cancels; each refused name shows one box and
  // the script goes on in the same dialog.
  vcl::uiscript::Install({"open " + Local("x.txt", "1"), "type a.b", "press 确定", "type   ", "press 确定",
                          "press 取消"});
  EXPECT_EQ(ftp_.Upload(), 0);
  EXPECT_EQ(boxes_, (std::vector<std::string>{"附件名称不能包含 . / \\ 或控制字符", "附件名称不能为空"}));
  ExpectFieldsEmpty();
}

TEST_F(KwFtpTest, InitializeRefusesLineBreaksAndReportsFailures) {
  Start();
  const std::string before = server_->Log();
  // Three failures: a password with CR and LF, a host with a path appended, and a wrong password.
  // Each shows an initialization box; "wrong" must not appear in a box, and the log must not hold
  // the broken password.
  ftp_.Initialize("127.0.0.1", server_->Port(), true, "kw", "se\r\ncret", "/");
  ftp_.Initialize("127.0.0.1/evil", server_->Port(), true, "kw", "secret", "/");
  ftp_.Initialize("127.0.0.1", server_->Port(), true, "kw", "wrong", "/");
  ASSERT_EQ(boxes_.size(), 3u);
  for (const auto& b : boxes_) EXPECT_EQ(b.rfind("初始化错误：", 0), 0u) << b;
  EXPECT_EQ(boxes_[2].find("wrong"), std::string::npos);
  EXPECT_EQ(server_->Log().find("se\r"), std::string::npos);
  (void)before;
}

}  // namespace
