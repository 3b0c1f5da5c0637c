/*
 * Runs FtpClient against a local test server, whose home and log show what the client really did.
 * Start configures the client for that server and attaches a Recorder. The tests cover creating
 * directories level by level, size boundaries in round trips, empty and missing files, cancelling
 * in both directions, GBK names, TLS, a wrong password, and servers that misbehave.
 */
#include "tools/automation/ftp_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "tools/automation/ftp_test_server.h"

namespace ftp {
namespace {

namespace fs = std::filesystem;
using ftptest::FtpTestServer;
using ftptest::ServerOptions;

std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  // The step is coprime to 251, so the pattern repeats every 251 bytes, never at a power-of-two
  // stride. A piece written at a wrong offset therefore changes the content.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
  return s;
}

// begins records each announced size, last holds the latest count, and ends counts WorkEnd calls.
// on_work decides whether to cancel.
struct Recorder : FtpProgress {
  std::vector<std::int64_t> begins;
  std::int64_t last = 0;
  int ends = 0;
  std::function<bool(std::int64_t)> on_work = [](std::int64_t) { return true; };
  void WorkBegin(FtpWork, std::int64_t size) override { begins.push_back(size); }
  bool Work(std::int64_t count) override {
    last = count;
    return on_work(count);
  }
  void WorkEnd() override { ++ends; }
  void Idle() override {}
};

class FtpClientTest : public ::testing::Test {
 protected:
  void Start(const ServerOptions& options = {}) {
    server_ = std::make_unique<FtpTestServer>(options);
    auto& s = client_.Settings();
    s.port = server_->Port();
    s.user = "kw";
    s.password = "secret";
    s.passive = true;
    s.codePage = options.encoding == "gbk" ? ftpnames::ServerCodePage::Gbk : ftpnames::ServerCodePage::Utf8;
    // Short enough that the "stall" fault ends well inside its 30 s limit.
    s.responseTimeoutSec = 3;
    client_.SetProgress(&progress_);
  }
  fs::path Local(const std::string& name) const { return server_->Scratch() / name; }
  void WriteLocal(const std::string& name, const std::string& data) const {
    std::ofstream(Local(name), std::ios::binary) << data;
  }

  std::unique_ptr<FtpTestServer> server_;
  FtpClient client_;
  Recorder progress_;
};

TEST_F(FtpClientTest, DirectoriesAreMadeLevelByLevel) {
  Start();
  fs::create_directories(server_->Home() / "a");
  const std::pair<const char*, fs::path> cases[] = {
      {"/a/b/c", "a/b/c"}, {"/a b/c", "a b/c"}, {" x//y/ ", "x/y"}, {"/", ""}, {"", ""}};
  for (const auto& [dir, made] : cases) {
    client_.Settings().directory = dir;
    client_.Connect();
    EXPECT_TRUE(fs::is_directory(server_->Home() / made)) << dir;
    WriteLocal("f", "1");
    // The Put proves the client is really working in that directory after each Connect.
    client_.Put(Local("f"), "here");
    EXPECT_TRUE(fs::exists(server_->Home() / made / "here")) << dir;
  }
  EXPECT_NE(server_->Log().find("MKD b"), std::string::npos);
  EXPECT_EQ(server_->Log().find("MKD a\n"), std::string::npos);  // /a existed
}

TEST_F(FtpClientTest, StoreFetchDeleteRoundTrip) {
  Start();
  client_.Connect();
  // 10240 and 10241 sit on either side of a 10 KiB boundary, and 3 MiB spans several 512 KiB
  // pieces.
  for (const std::size_t n : {std::size_t(1), std::size_t(10240), std::size_t(10241), std::size_t(3 << 20)}) {
    const std::string data = Bytes(n);
    WriteLocal("up", data);
    client_.Put(Local("up"), "r.bin");
    EXPECT_EQ(sys::ReadFileBytes(server_->Home() / "r.bin"), data);
    client_.Get("r.bin", Local("down"));
    EXPECT_EQ(sys::ReadFileBytes(Local("down")), data) << n;
    EXPECT_EQ(progress_.begins.back(), static_cast<std::int64_t>(n));
    // The final progress count must equal the whole size.
    EXPECT_EQ(progress_.last, static_cast<std::int64_t>(n));
  }
  client_.Delete("r.bin");
  EXPECT_FALSE(fs::exists(server_->Home() / "r.bin"));
  // The second DELE is refused because the file is gone.
  EXPECT_THROW(client_.Delete("r.bin"), EFtpError);
}

TEST_F(FtpClientTest, EmptyAndMissingFiles) {
  Start();
  client_.Connect();
  std::ofstream(server_->Home() / "empty");
  client_.Get("empty", Local("e"));
  EXPECT_TRUE(fs::exists(Local("e")));
  EXPECT_EQ(fs::file_size(Local("e")), 0u);
  WriteLocal("old", "keep");
  // Get fails already at Size, before any local file is created, so "old" keeps its bytes.
  EXPECT_THROW(client_.Get("missing", Local("old")), EFtpError);
  EXPECT_EQ(sys::ReadFileBytes(Local("old")), "keep");
  EXPECT_EQ(std::distance(fs::directory_iterator(server_->Scratch()), fs::directory_iterator()), 5)
      << "no partial file beside the target";
}

TEST_F(FtpClientTest, CancelEndsTheTransferAndTheNextCallSucceeds) {
  Start();
  client_.Connect();
  const std::string data = Bytes(8 << 20);
  std::ofstream(server_->Home() / "big", std::ios::binary) << data;
  // Work answers false once 1 MiB has arrived.
  progress_.on_work = [](std::int64_t count) { return count < (1 << 20); };
  EXPECT_THROW(client_.Get("big", Local("big")), EFtpCancelled);
  EXPECT_FALSE(fs::exists(Local("big")));
  // WorkEnd still runs once on the cancel path.
  EXPECT_EQ(progress_.ends, 1);
  progress_.on_work = [](std::int64_t) { return true; };
  // The same connection serves the next fetch after the cancel.
  client_.Get("big", Local("big"));
  EXPECT_EQ(sys::ReadFileBytes(Local("big")), data);
}

TEST_F(FtpClientTest, CancelledStoreLeavesNothingOnTheServer) {
  Start();
  client_.Connect();
  WriteLocal("big", Bytes(8 << 20));
  progress_.on_work = [](std::int64_t count) { return count < (1 << 20); };
  EXPECT_THROW(client_.Put(Local("big"), "big"), EFtpCancelled);
  // Put deletes what reached the server before rethrowing the cancel.
  EXPECT_FALSE(fs::exists(server_->Home() / "big"));
}

TEST_F(FtpClientTest, GbkNamesTravelInTheServersCodePage) {
  Start({.encoding = "gbk"});
  client_.Settings().directory = "/附件";
  client_.Connect();
  WriteLocal("f", "x");
  client_.Put(Local("f"), "报告.pdf");
  EXPECT_TRUE(fs::exists(server_->Home() / "附件" / "报告.pdf"));
  const std::string log_before = server_->Log();
  EXPECT_THROW(client_.Put(Local("f"), "\xF0\x9F\x98\x80.pdf"), EFtpError);  // no GBK form
  // The name is refused before any command, so the server log does not grow.
  EXPECT_EQ(server_->Log(), log_before);
}

TEST_F(FtpClientTest, TlsWithTheServersCertificate) {
  Start({.tls = true});
  client_.Settings().useTls = true;
  client_.Settings().caFile = server_->Cert();
  client_.Connect();
  WriteLocal("f", Bytes(20000));
  client_.Put(Local("f"), "t");
  client_.Get("t", Local("g"));
  EXPECT_EQ(sys::ReadFileBytes(Local("g")), Bytes(20000));
  EXPECT_NE(server_->Log().find("AUTH TLS"), std::string::npos);
  // An unknown certificate is refused.
  FtpClient other;
  other.Settings() = client_.Settings();
  // That CA file does not hold the server's certificate, so verification fails during Connect.
  other.Settings().caFile = (server_->Scratch() / "none.pem").string();
  EXPECT_THROW(other.Connect(), EFtpError);
}

TEST_F(FtpClientTest, WrongPasswordFails) {
  Start();
  client_.Settings().password = "wrong";
  try {
    client_.Connect();
    FAIL();
  } catch (const EFtpError& e) {
    // The password must not appear in the error text.
    EXPECT_EQ(e.message().find("wrong"), std::string::npos);
  }
  EXPECT_FALSE(client_.Connected());
  EXPECT_EQ(server_->Log().find("wrong"), std::string::npos);
}

TEST_F(FtpClientTest, FaultyRepliesFailWithoutHangOrPartialFile) {
  for (const char* fault : {"size550", "abort421", "dropdata", "nocrlf", "longline", "stall"}) {
    SCOPED_TRACE(fault);
    // Each fault gets a fresh server, because assigning server_ destroys the previous one.
    Start({.fault = fault});
    client_.Connect();
    std::ofstream(server_->Home() / "f", std::ios::binary) << Bytes(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(client_.Get("f", Local("out")), EFtpError);
    // Bounds each failure so a hang shows up as a test failure.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(Local("out")));
    client_.Disconnect();
  }
}

}  // namespace
}  // namespace ftp
