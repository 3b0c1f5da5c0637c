// The module-file update against the dev server: the list over the main
// connection, the blocks over the file connections, signed files placed in
// the instance folder and the per-user cache, faults met without a file lost
// or a bad one placed.
#include <gtest/gtest.h>

#include <QTest>
#include <map>
#include <set>

#include "core/client/client_test_support.h"
#include "core/client/file_manager.h"
#include "core/client/file_socket.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/file_date.h"
#include "platform/base/paths.h"
#include "platform/vcl/forms.h"
#include "tests/e2e/devserver_fixture.h"

namespace {

namespace fs = std::filesystem;

// The file manager with its connections and a logic pool of their own, next
// to a hosted main connection that logs in and fetches the list.
class FileHosting {
 public:
  FileHosting(const fs::path& root, const fs::path& instance, TModuleKeys keys, const std::string& host,
              uint16_t port)
      : client_(root) {
    manager_ = std::make_unique<TvxFileManager>(instance, root, 0, std::move(keys));
    manager_->FirstRetryPause = 20;
    auto sockets = std::make_unique<TvxFileSockets>(&pool_, &packets_,
                                                    [this](TXmlStream& message, TvxCommUnit* connection) {
                                                      return manager_->ResumeRequest(message, connection);
                                                    });
    sockets->SetBackoff(20, 200);
    manager_->SetConnections(std::move(sockets));
    pool_.Start();
    FileMgr = manager_.get();
    client_.Connect(host, port);
  }
  ~FileHosting() {
    manager_->StopAll();
    client_.Mgr().Disconnect();
    pool_.Stop();
    FileMgr = nullptr;
    manager_.reset();
  }
  TvxFileManager& Manager() { return *manager_; }
  // Waits until every listed file is settled.
  bool Settled(int ms = 60000) {
    return QTest::qWaitFor([&] { return manager_->ListState() == TvxFileManager::lsCurrent; }, ms);
  }

 private:
  clienttest::HostedClient client_;
  TvxNetPacketAllocator packets_{10, 4 << 20};
  TvxClientThreadPool pool_;
  std::unique_ptr<TvxFileManager> manager_;
};

std::string Hex(const std::string& bytes) {
  std::string hex;
  for (unsigned char c : bytes) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", c);
    hex += digits;
  }
  return hex;
}

class CoreFilesTest : public devtest::DevServerTest {
 protected:
  void SetUp() override {
    DevServerTest::SetUp();
    vcl::EnsureApplication();
    elf_ = std::string(
               "\x7f"
               "ELF",
               4) +
           devtest::RandomBytes(20000, 11);  // 21 blocks of 1000
    Write(modules_ / "kwsample.dll", elf_);
    Write(modules_ / "kwhelper.so", std::string("\x7f"
                                                "ELF",
                                                4) +
                                        "helper");
    const fs::path key = folder_ / "signing.key";
    ASSERT_EQ(
        devtest::RunProgram({devtest::DevServerProcess::Binary(), "keygen", "--out", key.string()}).Status,
        0);
    ASSERT_EQ(devtest::RunProgram(
                  {devtest::DevServerProcess::Binary(), "sign", "--key", key.string(), modules_.string()})
                  .Status,
              0);
    keys_ = TModuleKeys::Parse(Hex(sys::ReadFileBytes(key.string() + ".pub")));
    ASSERT_EQ(keys_.Keys().size(), 1u);
    root_ = folder_ / "user";
    fs::create_directories(root_);
  }
  std::unique_ptr<FileHosting> Host(const std::string& instance = "1") {
    return std::make_unique<FileHosting>(root_, root_ / instance, keys_, server_->Host(), server_->Port());
  }
  void Fault(QJsonObject rule) {
    rule.insert("cmd", "fault");
    ASSERT_TRUE(server_->Admin(rule).value("ok").toBool());
  }
  // Block requests the server received: (file, block) → count, and the
  // connections that carried them.
  std::map<std::pair<std::string, int>, int> Requests(std::set<qint64>* connections = nullptr) const {
    std::map<std::pair<std::string, int>, int> asked;
    for (const QJsonObject& line : server_->Messages("in", "500103")) {
      const QJsonObject values = line.value("values").toObject();
      ++asked[{values.value("filename").toString().toStdString(),
               values.value("blockindex").toString().toInt()}];
      if (connections) connections->insert(line.value("conn").toInteger());
    }
    return asked;
  }
  // Whether the reset came with one of the two refusals of block 3 (the reply
  // to the first or second request of a block 3): one request then carries
  // both faults.
  bool ResetTookARefusal() const {
    const auto record = server_->Record();
    int resetAt = -1;
    for (int i = 0; i < static_cast<int>(record.size()) && resetAt < 0; ++i)
      if (record[static_cast<size_t>(i)].value("event").toString() == "reset") resetAt = i;
    if (resetAt < 0) return false;
    const qint64 conn = record[static_cast<size_t>(resetAt)].value("conn").toInteger();
    int blockThrees = 0;
    bool lastWasARefusedThree = false;
    for (int i = 0; i < resetAt; ++i) {
      const QJsonObject& line = record[static_cast<size_t>(i)];
      if (line.value("dir").toString() != "in" || line.value("op").toString() != "500103") continue;
      const bool three = line.value("values").toObject().value("blockindex").toString().toInt() == 3;
      if (three) ++blockThrees;
      if (line.value("conn").toInteger() == conn) lastWasARefusedThree = three && blockThrees <= 2;
    }
    return lastWasARefusedThree;
  }
  static std::string Read(const fs::path& path) { return sys::TryReadFileBytes(path).value_or("<missing>"); }

  sys::ScopedDebugCapture quiet_;
  std::string elf_;
  TModuleKeys keys_;
  fs::path root_;
};

// Every file arrives over several connections, each block asked for once,
// into the instance folder and the cache with the server's time; a second
// instance finds them current in the cache and opens no file connection.
TEST_F(CoreFilesTest, SignedFilesArriveOverSeveralConnectionsAndAreReusedFromTheCache) {
  StartServer();
  {
    auto hosting = Host();
    ASSERT_TRUE(hosting->Settled());
    EXPECT_EQ(hosting->Manager().WaitForFile("kwsample.dll"), TFileWait::Present);
    EXPECT_EQ(hosting->Manager().WaitForFile("kwhelper.so"), TFileWait::Present);
  }
  for (const fs::path& place : {root_ / "1/csUpdate", root_ / "csUpdate"}) {
    EXPECT_EQ(Read(place / "kwsample.dll"), elf_) << place;
    EXPECT_EQ(Read(place / "sub/data.txt"), "text file\r\n") << place;
    EXPECT_EQ(sys::FileAge(place / "kwsample.dll"), sys::FileAge(modules_ / "kwsample.dll")) << place;
    EXPECT_TRUE(fs::exists(place / "kwsample.dll.sig")) << place;
  }
  std::set<qint64> connections;
  for (const auto& [block, count] : Requests(&connections))
    EXPECT_EQ(count, 1) << block.first << " " << block.second;
  EXPECT_GE(connections.size(), 2u);

  const size_t before = server_->Messages("in", "500103").size();
  auto second = Host("2");
  ASSERT_TRUE(second->Settled());
  EXPECT_EQ(Read(root_ / "2/csUpdate/kwsample.dll"), elf_);
  EXPECT_EQ(server_->Messages("in", "500103").size(), before) << "nothing fetched again";
}

// A refused block is asked for again; a connection reset under its request
// gives back that one request, which is asked again, and no other.
TEST_F(CoreFilesTest, ARefusedBlockAndADroppedConnectionCostOneRequestEach) {
  StartServer();
  Fault({{"kind", "fail-block"}, {"block", 3}, {"count", 2}});
  Fault({{"kind", "reset"}, {"op", "500103"}, {"count", 1}});
  auto hosting = Host();
  ASSERT_TRUE(hosting->Settled());
  EXPECT_EQ(Read(root_ / "1/csUpdate/kwsample.dll"), elf_);
  int extra = 0;
  for (const auto& [block, count] : Requests()) extra += count - 1;
  EXPECT_EQ(extra, ResetTookARefusal() ? 2 : 3) << "two refusals and one reset";
}

// A module whose bytes were changed after signing is fetched twice and then
// refused: nothing is placed, the wait ends with false, the rest arrives.
TEST_F(CoreFilesTest, ATamperedModuleIsRefused) {
  std::string tampered = elf_;
  tampered[5000] ^= 1;
  Write(modules_ / "kwsample.dll", tampered);
  StartServer();
  auto hosting = Host();
  ASSERT_TRUE(hosting->Settled());
  EXPECT_EQ(hosting->Manager().WaitForFile("kwsample.dll"), TFileWait::Unverified);
  EXPECT_FALSE(fs::exists(root_ / "1/csUpdate/kwsample.dll"));
  EXPECT_FALSE(fs::exists(root_ / "csUpdate/kwsample.dll"));
  EXPECT_EQ(hosting->Manager().WaitForFile("kwhelper.so"), TFileWait::Present);
  const auto asked = Requests();
  EXPECT_EQ(asked.at({"csUpdate\\kwsample.dll", 0}), 2);
  for (const auto& entry : fs::recursive_directory_iterator(root_))
    EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

// A block the server always refuses fails its file after the retries; the
// other files arrive.
TEST_F(CoreFilesTest, ABlockAlwaysRefusedFailsItsFileOnly) {
  StartServer();
  Fault({{"kind", "fail-block"}, {"block", 7}});
  auto hosting = Host();
  ASSERT_TRUE(hosting->Settled());
  EXPECT_EQ(hosting->Manager().WaitForFile("kwsample.dll"), TFileWait::Failed);
  EXPECT_EQ(hosting->Manager().WaitForFile("kwhelper.so"), TFileWait::Present);
  const auto asked = Requests();
  EXPECT_EQ(asked.at({"csUpdate\\kwsample.dll", 7}), TvxFileManager::kBlockRetries + 1);
}

}  // namespace
