/*
 * Tests TvxHostMgr against a history.data in a test folder. Each test seeds the file before
 * building the manager. Walk records the servers NextHost offers as "host:port", with "-" for a
 * refusal. The tests check the offer order, the matching of the configured host, the history lines
 * kept, and when the file is rewritten.
 */
#include "core/client/host_mgr.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "core/client/log_info.h"
#include "platform/base/paths.h"
#include "platform/base/test_folder.h"

namespace fs = std::filesystem;

namespace {

class HostMgrTest : public ::testing::Test {
protected:
  std::vector<std::string> Walk(TvxHostMgr& hosts, int count) {
    std::vector<std::string> order;
    for (int i = 0; i < count; ++i) {
      std::string host;
      uint16_t port = 0;
      // A refused call records "-" and leaves host and port unread.
      order.push_back(hosts.NextHost(host, port) ? host + ":" + std::to_string(port) : "-");
    }
    return order;
  }
  void WriteHistory(const std::string& text) { sys::WriteFileAtomic(folder_.path() / "history.data", text); }

  sys::testing_support::TestFolder folder_;
  TLogInfoStore info_;
};

TEST_F(HostMgrTest, FirstPassOffersHistoryThenConfiguredThenTheRestThenCycles) {
  // h2 is entry 2 and "H0" matches h0 at entry 0. The first pass therefore offers h2, h0, then h1
  // and h3, and the cycle restarts at h0.
  WriteHistory("h2\t5002\r\n");
  TvxHostMgr hosts(folder_.path(), &info_);
  for (int i = 0; i < 4; ++i)
    hosts.AddHost("h" + std::to_string(i), 5000 + i, "f" + std::to_string(i), 2100 + i, "u" + std::to_string(i));
  hosts.Init("H0", false, 5150, 21, "/app");
  EXPECT_EQ(Walk(hosts, 9), (std::vector<std::string>{"h2:5002", "h0:5000", "h1:5001", "h3:5003", "h0:5000",
                                                      "h1:5001", "h2:5002", "h3:5003", "h0:5000"}));
  const TLogInfo info = info_.Snapshot();
  // The last server offered was h0, so its FTP host, port and address are what the log info holds.
  EXPECT_EQ(info.FtpHost, "f0");
  EXPECT_EQ(info.FtpPort, 2100);
  EXPECT_EQ(info.EmbedBsUrl, "u0");
}

TEST_F(HostMgrTest, HistoryAndConfiguredOnTheSameEntryOfferItTwice) {
  // Entry 0 is both the history and the configured server. The first pass offers it twice, then b,
  // and the cycle restarts at a.
  WriteHistory("a\t1\r\n");
  TvxHostMgr hosts(folder_.path(), &info_);
  hosts.AddHost("a", 1, "", 21, "");
  hosts.AddHost("b", 2, "", 21, "");
  hosts.Init("a", false, 5150, 21, "");
  EXPECT_EQ(Walk(hosts, 5), (std::vector<std::string>{"a:1", "a:1", "b:2", "a:1", "b:2"}));
}

TEST_F(HostMgrTest, NoHostWithoutSettingsOrServers) {
  TvxHostMgr before(folder_.path(), &info_);
  before.AddHost("a", 1, "", 21, "");
  EXPECT_EQ(Walk(before, 2), (std::vector<std::string>{"-", "-"}));
  // The empty-host check comes before the sameHost one, so an empty configured host refuses even
  // with sameHost.
  before.Init("", true, 5150, 21, "");
  EXPECT_EQ(Walk(before, 1), (std::vector<std::string>{"-"}));
  TvxHostMgr empty(folder_.path(), &info_);
  // A configured host with no servers added offers nothing when sameHost is false.
  empty.Init("srv", false, 5150, 21, "");
  EXPECT_EQ(Walk(empty, 3), (std::vector<std::string>{"-", "-", "-"}));
}

TEST_F(HostMgrTest, SameHostAlwaysOffersTheConfiguredServer) {
  TvxHostMgr hosts(folder_.path(), &info_);
  hosts.AddHost("other", 1, "", 21, "");
  hosts.Init("srv", true, 6000, 2121, "/bs");
  EXPECT_EQ(Walk(hosts, 3), (std::vector<std::string>{"srv:6000", "srv:6000", "srv:6000"}));
  EXPECT_EQ(info_.Snapshot().EmbedBsUrl, "http://srv/bs");
  EXPECT_EQ(info_.Snapshot().FtpPort, 2121);
  WriteHistory("old\t1\r\n");
  TvxHostMgr again(folder_.path(), &info_);
  again.Init("srv", true, 6000, 21, "");
  // sameHost records srv:6000 whatever was passed and keeps the unlisted "old" line.
  again.SaveGoodHost("ignored", 1);
  EXPECT_EQ(sys::ReadFileBytes(again.HistoryPath()), "old\t1\r\nsrv\t6000\r\n");
}

// The configured server is the added one that names the same host, letter
// case aside, or the host part of "host:port"; no other part of the text.
TEST_F(HostMgrTest, ConfiguredServerMatchesWholeHostNames) {
  struct Case {
    const char* configured;
    const char* added;
    bool matches;
  };
  const Case cases[] = {
      {"10.0.0.12", "10.0.0.12", true}, {"ERP.example", "erp.example", true}, {"srv:6000", "srv", true},
      {"10.0.0.12", "10.0.0.1", false}, {"erp.example.com", "erp", false},   {"srv", "srv.example", false},
  };
  // "first" is entry 0 and is in no history, so a configured text that matches nothing falls back
  // to it.
  for (const Case& c : cases) {
    TvxHostMgr hosts(folder_.path(), nullptr);
    hosts.AddHost("first", 1, "", 21, "");
    hosts.AddHost(c.added, 2, "", 21, "");
    hosts.Init(c.configured, false, 5150, 21, "");
    EXPECT_EQ(Walk(hosts, 1)[0], c.matches ? std::string(c.added) + ":2" : "first:1") << c.configured;
  }
}

TEST_F(HostMgrTest, HistoryKeepsOneLineOfTheListAfterTwoSuccesses) {
  WriteHistory("gone\t9\r\n");
  {
    TvxHostMgr hosts(folder_.path(), &info_);
    hosts.AddHost("a", 1, "", 21, "");
    hosts.AddHost("b", 2, "", 21, "");
    hosts.Init("a", false, 5150, 21, "");
    std::string host;
    uint16_t port = 0;
    EXPECT_FALSE(hosts.GetGoodHost(host, port));
    // Saving b removes a's line, since both are listed; "gone" is not listed and stays.
    hosts.SaveGoodHost("a", 1);
    hosts.SaveGoodHost("b", 2);
    ASSERT_TRUE(hosts.GetGoodHost(host, port));
    EXPECT_EQ(host + ":" + std::to_string(port), "b:2");
    EXPECT_EQ(sys::ReadFileBytes(hosts.HistoryPath()), "gone\t9\r\nb\t2\r\n");
  }
  // At the next start the server reached last comes first.
  TvxHostMgr next(folder_.path(), &info_);
  next.AddHost("a", 1, "", 21, "");
  // "B" matches the saved "b\t2" line, so the history line comparison ignores letter case. Offers:
  // B as history, a as configured, and the first pass ends with both skipped, so the cycle starts
  // at a.
  next.AddHost("B", 2, "", 21, "");
  next.Init("a", false, 5150, 21, "");
  EXPECT_EQ(Walk(next, 3), (std::vector<std::string>{"B:2", "a:1", "a:1"}));
}

TEST_F(HostMgrTest, ReconnectingToTheSameServerLeavesTheHistoryFileAlone) {
  WriteHistory("a\t1\r\n");
  TvxHostMgr hosts(folder_.path(), &info_);
  hosts.AddHost("a", 1, "", 21, "");
  hosts.AddHost("b", 2, "", 21, "");
  hosts.Init("a", false, 5150, 21, "");
  // A rewrite replaces the file: its inode changes.
  const auto inode = [&] {
    struct stat st {};
    return ::stat(hosts.HistoryPath().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const auto first = inode();
  // The history already holds exactly "a\t1" and saving a rebuilds the same text, so nothing is
  // written and the inode stays.
  hosts.SaveGoodHost("a", 1);
  EXPECT_EQ(inode(), first);
  hosts.SaveGoodHost("b", 2);
  const auto second = inode();
  EXPECT_NE(second, first);
  hosts.SaveGoodHost("b", 2);
  EXPECT_EQ(inode(), second);
  EXPECT_EQ(sys::ReadFileBytes(hosts.HistoryPath()), "b\t2\r\n");
}

TEST_F(HostMgrTest, UnwritableHistoryIsLoggedNotRaised) {
  // The root does not exist, so the write fails. The failure is only logged, and the server
  // reached is still recorded, because recording comes before the write.
  TvxHostMgr hosts(folder_.path() / "missing" / "deeper", &info_);
  hosts.Init("srv", true, 1, 21, "");
  EXPECT_NO_THROW(hosts.SaveGoodHost("srv", 1));
  std::string host;
  uint16_t port = 0;
  EXPECT_TRUE(hosts.GetGoodHost(host, port));
}

} // namespace
