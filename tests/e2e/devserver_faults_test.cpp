// The dev server's fault modes against the plain client.
#include <gtest/gtest.h>

#include <cerrno>

#include "tests/e2e/devserver_fixture.h"

namespace devtest {
namespace {

// The fixture's own SetUp builds the state folder and the server object, so it must run before
// StartServer, which reads modules_ and uses server_; every test here then installs faults on a
// server that is already running.
class DevServerFaultTest : public DevServerTest {
 protected:
  void SetUp() override {
    DevServerTest::SetUp();
    StartServer();
  }
  // Adds cmd "fault" to the rule and sends it on the admin channel; when the answer lacks ok the
  // assertion prints the server's error text.
  void Fault(QJsonObject rule) {
    rule.insert("cmd", "fault");
    const QJsonObject answer = server_->Admin(rule);
    ASSERT_TRUE(answer.value("ok").toBool()) << answer.value("error").toString().toStdString();
  }
  // Echo(3) is op 100020 with value n='3' and client id "e,3", so each reply can be matched to its
  // request by n.
  static std::string Echo(int n) { return Request("100020", {{"n", std::to_string(n)}}, "e," + std::to_string(n)); }
  // The echo reply's op is the request's plus one; streaming n into the first assertion names
  // which echo never came.
  static void ExpectEcho(PlainClient& client, int n) {
    auto reply = client.Next();
    ASSERT_TRUE(reply) << n;
    EXPECT_EQ(reply->Op, "100021");
    EXPECT_EQ(reply->Value("n"), std::to_string(n));
  }
};

TEST_F(DevServerFaultTest, SplitRepliesArriveWholeFromOneBytePieces) {
  // Piece 1 with a 2 ms pause and count 1 sends only the first reply one byte at a time, so Next
  // has to rebuild it across many reads.
  Fault({{"kind", "split"}, {"piece", 1}, {"pause", 2}, {"count", 1}});
  auto client = Connect();
  client->Send(Echo(1));
  ExpectEcho(*client, 1);
  EXPECT_GT(client->ReadSizes().size(), 20u);  // pieces 2 ms apart arrive in reads of their own
  Fault({{"kind", "split"}, {"seed", 9}});      // random pieces of 1..16 bytes
  // All four requests go out before any read, so randomly sized pieces can straddle the boundary
  // between two replies in Next's buffer.
  for (int i = 2; i < 6; ++i) client->Send(Echo(i));
  for (int i = 2; i < 6; ++i) ExpectEcho(*client, i);
}

TEST_F(DevServerFaultTest, CoalescedRepliesComeInOneWrite) {
  // The server holds ten replies and writes them together; all ten requests are sent in one Send
  // so that every reply is due.
  Fault({{"kind", "coalesce"}, {"messages", 10}, {"count", 1}});
  auto client = Connect();
  std::string all;
  for (int i = 0; i < 10; ++i) all += Echo(i);
  client->Send(all);
  for (int i = 0; i < 10; ++i) ExpectEcho(*client, i);
  // A single read holds when all ten replies fit in one Fill chunk of 65536 bytes.
  EXPECT_EQ(client->ReadSizes().size(), 1u);
}

TEST_F(DevServerFaultTest, StrayBytesBeforeAReplyAreThere) {
  // The stray text ends in a cut head, "<vxerp_ms", which Next's search for "<vxerp_msg " must not
  // match; all 14 bytes are counted as skipped.
  Fault({{"kind", "stray"}, {"text", "junk <vxerp_ms"}, {"count", 1}});
  auto client = Connect();
  client->Send(Echo(1));
  ExpectEcho(*client, 1);
  EXPECT_EQ(client->Skipped(), std::string("junk <vxerp_ms").size());
}

TEST_F(DevServerFaultTest, DuplicateAndDelayedRepliesKeepTheirOrder) {
  Fault({{"kind", "duplicate"}, {"op", "100020"}, {"count", 1}});
  // With one reply duplicated and one delayed by 50 ms, the expected order is 1, 1, 2: the copy
  // follows its original and the delay reorders nothing.
  Fault({{"kind", "delay"}, {"delay", 50}, {"count", 1}});
  auto client = Connect();
  client->Send(Echo(1));
  client->Send(Echo(2));
  ExpectEcho(*client, 1);
  ExpectEcho(*client, 1);
  ExpectEcho(*client, 2);
}

TEST_F(DevServerFaultTest, DroppedRequestsAreNotRunAndDroppedRepliesAre) {
  auto li = LoggedIn("li", "other");
  const std::string send = Request("103401", {{"studio", "0"}, {"sqlstr", "exec vxpo006_SendInsert '1002', '1001','a','b'"}});
  const std::string count = Request("103101", {{"studio", "0"}, {"sqlstr", "select count(*) as n from vxpo007"}});
  // The first insert is dropped before it runs; the second runs, but its reply is dropped.
  Fault({{"kind", "drop-request"}, {"op", "103401"}, {"count", 1}});
  li->Send(send);
  Fault({{"kind", "drop-reply"}, {"op", "103401"}, {"count", 1}});
  li->Send(send);
  li->Send(count);
  auto reply = li->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "103102");  // neither 103401 was answered
  // n="1" in the inflated record set shows that exactly one insert took effect, the one whose
  // reply was dropped.
  EXPECT_NE(Inflate(reply->Master).find("n=\"1\""), std::string::npos) << Inflate(reply->Master);
  // The dropped reply is recorded under the direction "dropped" with the reply op 103402.
  EXPECT_EQ(server_->Messages("dropped", "103402").size(), 1u);
}

TEST_F(DevServerFaultTest, BlockFaultsFailOrReplaceOneBlockAndListRawReplacesTheList) {
  auto client = Connect();
  // Uses EXPECT rather than ASSERT so the lambda can still return a value: an empty Reply when no
  // message came.
  auto block = [&](int index) {
    client->Send(Request("500103", {{"blockindex", std::to_string(index)}, {"filename", "csUpdate\\kwsample.dll"}}, ""));
    auto reply = client->Next();
    EXPECT_TRUE(reply);
    return reply ? *reply : Reply{};
  };
  // Count 1 makes the failure one-off: block 0 is untouched, the first request for block 1 fails
  // and the second succeeds.
  Fault({{"kind", "fail-block"}, {"block", 1}, {"count", 1}});
  EXPECT_EQ(block(0).Value("status"), "s");
  EXPECT_EQ(block(1).Value("status"), "f");
  EXPECT_EQ(block(1).Value("status"), "s");  // once only
  // The hex text becomes the next block's master stream; the expected string is given length 3 so
  // that its leading NUL byte is kept.
  Fault({{"kind", "block-raw"}, {"hex", "00ff10"}, {"count", 1}});
  EXPECT_EQ(block(2).Master, std::string("\x00\xff\x10", 3));

  // The given text replaces the scanned list; the reply still carries it compressed, so Inflate
  // must give it back byte for byte.
  Fault({{"kind", "list-raw"}, {"text", "csUpdate\\x.dll\r\n1\r\n0\r\n1\r\n"}, {"count", 1}});
  client->Send(Request("500101", {}, ""));
  auto list = client->Next();
  ASSERT_TRUE(list);
  EXPECT_EQ(Inflate(list->Master), "csUpdate\\x.dll\r\n1\r\n0\r\n1\r\n");
}

TEST_F(DevServerFaultTest, CloseAfterBytesCutsTheStream) {
  // No Next is called, so the buffer keeps every byte received; the cut 50 bytes end in an orderly
  // close, and WaitEnd returns 0.
  Fault({{"kind", "close-after"}, {"bytes", 50}});
  auto client = Connect();
  client->Send(Echo(1));
  EXPECT_EQ(client->WaitEnd(), 0);
  EXPECT_EQ(client->Buffer().size(), 50u);
}

TEST_F(DevServerFaultTest, ResetGivesEconnresetAndHalfCloseAnEndAfterTheReply) {
  // Reset ends the connection in place of the reply, so the recv fails and WaitEnd returns
  // ECONNRESET.
  Fault({{"kind", "reset"}, {"op", "100020"}, {"count", 1}});
  auto reset = Connect();
  reset->Send(Echo(1));
  EXPECT_EQ(reset->WaitEnd(), ECONNRESET);

  Fault({{"kind", "half-close"}, {"op", "100020"}, {"count", 1}});
  auto half = Connect();
  half->Send(Echo(2));
  ExpectEcho(*half, 2);
  EXPECT_EQ(half->WaitEnd(), 0);
  half->Send(Echo(3));  // the server still reads
  // Polls the server's record until an incoming line carries client id "e,3", the request sent
  // after the half close.
  EXPECT_TRUE(server_->WaitFor([](const RecordLines& lines) {
    for (const auto& l : lines)
      if (l.value("dir") == "in" && l.value("clientid") == "e,3") return true;
    return false;
  }));
}

TEST_F(DevServerFaultTest, SilentConnectionsAreNeverReadAndRefuseClosesTheListeners) {
  Fault({{"kind", "silent"}, {"count", 1}});
  auto silent = Connect();
  silent->Send(Echo(1));
  // The silent connection is never read, so Next gives up after 300 ms with nothing.
  EXPECT_FALSE(silent->Next(300));
  auto next = Connect();  // count 1: the next connection is served
  next->Send(Echo(2));
  ExpectEcho(*next, 2);
  // Only the served connection's 100020 reaches the record.
  EXPECT_TRUE(server_->Messages("in", "100020").size() == 1);

  Fault({{"kind", "refuse"}});
  // Built without an address so that the errno returned by Connect can be checked; the constructor
  // drops it.
  PlainClient refused;
  EXPECT_EQ(refused.Connect(server_->Host(), server_->Port()), ECONNREFUSED);
  // Clearing the faults reopens the listeners, as the next connect returning 0 shows.
  ASSERT_TRUE(server_->Admin({{"cmd", "fault-clear"}}).value("ok").toBool());
  PlainClient again;
  EXPECT_EQ(again.Connect(server_->Host(), server_->Port()), 0);
  again.Send(Echo(3));
  ExpectEcho(again, 3);
}

TEST_F(DevServerTest, FaultsGivenAtStartApply) {
  DevServerProcess::Options options;
  // A fault passed in the options applies from the start; this one puts two stray bytes on
  // connections of kind main, hence Skipped is 2.
  options.Faults = {R"({"kind":"stray","text":"xx","connkind":"main"})"};
  StartServer(options);
  auto client = Connect();
  client->Send(Request("100020"));
  ASSERT_TRUE(client->Next());
  EXPECT_EQ(client->Skipped(), 2u);
}

}  // namespace
}  // namespace devtest
