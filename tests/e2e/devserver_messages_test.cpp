// The dev server's SQL for instant messages and memos, its guard on other
// SQL, the notices of 400103, and the admin channel.
#include <gtest/gtest.h>

#include "platform/data/record_set.h"
#include "tests/e2e/devserver_fixture.h"

namespace devtest {
namespace {

// A text as an SQL literal's content, quotes doubled (as a sound client writes it).
std::string Quoted(const std::string& text) {
  // Doubles each single quote and copies every other byte unchanged: "It's" becomes "It''s".
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out;
}

// The pop-up's statements, as the core writes them.
std::string FetchSql(const std::string& user, const std::string& held = "") {
  // Fetches one row, the first by po00705, among the user's rows with po00708 and po00710 both 0;
  // MarkReadSql sets po00708 to 1, which removes that row from this query.
  std::string sql =
      " select top 1 po00701,po00702,po00703,po00604,po00605,pj00402,po00802=isnull(po00802,'')     from vxpo006 "
      "left join vxpo008 on po00801=po00601,    vxpo007 left join vxpj004 on po00703=pj00401     where "
      "po00702=po00601 and po00708=0 and po00710=0 and po00704='" + user + "' ";
  // held is a list of quoted delivery ids left out with not in; when it is empty, no clause is
  // added.
  if (!held.empty()) sql += " and po00701 not in (" + held + ")";
  return sql + " order by po00705\r\n";
}
std::string MarkReadSql(const std::string& delivery) {
  // The guard po00708=0 means a second mark of the same delivery changes nothing; po00707 takes
  // the current time.
  return " update vxpo007 set po00708=1,po00707=convert(varchar(19),getdate(),120) where po00708=0 and po00701='" +
         delivery + "'\r\n";
}
std::string ReplySql(const std::string& from, const std::string& to, const std::string& subject,
                     const std::string& content) {
  // Subject and content are put between quotes as given, so the caller must pass them through
  // Quoted; the refused-statement test sends one that was not.
  return "exec vxpo006_SendInsert '" + from + "', '" + to + "','" + subject + "','" + content + "'\r\n";
}
std::string MemoSql(const std::string& user) {
  // Selects memos dated today whose time, less po01508 minutes, has passed, where the user is a
  // recipient (po01602) or the creator (po01512).
  return "Select distinct po01501,subject=po01502,content=po01503,po01504,      po01505,po01506,po01512,"
         "pj00402=isnull(pj00402,'') from vxpo015       left join vxpo016 on po01501=po01601       left join "
         "vxpj004 on po01512=pj00401       where (po01509=0 or po01509=1) and (dateadd(minute,(-1)*po01508,po01504+' "
         "'+po01505)<=GetDate())       and (po01602='" + user + "' or po01512='" + user +
         "')       and convert(varchar(10),(dateadd(minute,(-1)*po01508,po01504+' '+po01505)),21)=convert(varchar(10),"
         "getDate(),21) order by po01505 desc\r\n";
}

// n_ numbers the requests so that each gets its own client id "77,<n>"; checking it on the reply
// catches a reply that belongs to an earlier request.
class DevServerSqlTest : public DevServerTest {
 protected:
  // The reply to one query (open) or command on the client.
  Reply Run(PlainClient& client, const std::string& sql, bool open) {
    // open picks the query op 103101, otherwise the command op 103401.
    client.Send(Request(open ? "103101" : "103401", {{"studio", "0"}, {"sqlstr", sql}}, "77," + std::to_string(++n_)));
    auto reply = client.Next();
    EXPECT_TRUE(reply);
    // When nothing came, an empty Reply is returned and the caller's checks see empty values.
    if (!reply) return {};
    EXPECT_EQ(reply->ClientId, "77," + std::to_string(n_));
    return *reply;
  }
  std::unique_ptr<data::RecordSet> Open(PlainClient& client, const std::string& sql) {
    const Reply reply = Run(client, sql, true);
    EXPECT_EQ(reply.Value("status"), "s") << reply.Item("errormessage");
    auto rs = std::make_unique<data::RecordSet>();
    // The master stream holds the compressed record set: an int32 length followed by zlib data.
    rs->LoadFromMemory(Inflate(reply.Master));
    return rs;
  }
  int n_ = 0;
};

TEST_F(DevServerSqlTest, EachShapeStoresAndReadsExactlyWhatWasTyped) {
  StartServer();
  auto zhang = LoggedIn();
  auto li = LoggedIn("li", "other");
  // Covers an apostrophe, a subject shaped like an injected statement, and Chinese text followed
  // by two quotes (four once Quoted is applied); the content adds a CRLF.
  for (const std::string subject : {"It's mine", "'; drop table vxpo007; --", "中文''"}) {
    const std::string content = "line1\r\n" + subject;
    Reply sent = Run(*li, ReplySql("1002", "1001", Quoted(subject), Quoted(content)), false);
    ASSERT_EQ(sent.Value("status"), "s") << sent.Item("errormessage");

    // Each round marks its delivery as read, so in every round this fetch sees only the message
    // just sent.
    auto rs = Open(*zhang, FetchSql("1001"));
    ASSERT_EQ(rs->RecordCount(), 1) << subject;
    EXPECT_EQ(rs->FieldByName("po00604").AsString(), subject);
    EXPECT_EQ(rs->FieldByName("po00605").AsString(), content);
    EXPECT_EQ(rs->FieldByName("po00703").AsString(), "1002");
    EXPECT_EQ(rs->FieldByName("pj00402").AsString(), "li");
    EXPECT_EQ(rs->FieldByName("po00802").AsString(), "");
    const std::string delivery = rs->FieldByName("po00701").AsString();

    // Held already: the list leaves it out.
    EXPECT_EQ(Open(*zhang, FetchSql("1001", "'" + delivery + "','0'"))->RecordCount(), 0);
    ASSERT_EQ(Run(*zhang, MarkReadSql(delivery), false).Value("status"), "s");
    // After the mark the fetch is empty, which is what keeps the next round's count at 1.
    EXPECT_EQ(Open(*zhang, FetchSql("1001"))->RecordCount(), 0);
  }
  // The table is still there and holds the three messages.
  EXPECT_EQ(Open(*zhang, "select po00701, po00707 from vxpo007")->RecordCount(), 3);
}

TEST_F(DevServerSqlTest, TheMemoSelectFindsAMemoDueNow) {
  StartServer();
  auto zhang = LoggedIn();
  // The admin memo command creates a memo from li to zhang that is due now.
  ASSERT_TRUE(server_->Admin({{"cmd", "memo"}, {"from", "li"}, {"to", kUser}, {"subject", "会议"},
                              {"content", "It's at ten"}})
                  .value("ok")
                  .toBool());
  auto rs = Open(*zhang, MemoSql("1001"));
  ASSERT_EQ(rs->RecordCount(), 1);
  EXPECT_EQ(rs->FieldByName("subject").AsString(), "会议");
  EXPECT_EQ(rs->FieldByName("content").AsString(), "It's at ten");
  EXPECT_EQ(rs->FieldByName("po01512").AsString(), "1002");
  EXPECT_EQ(rs->FieldByName("pj00402").AsString(), "li");
  // 1002 is li's id, given to AddUser in the fixture.
  EXPECT_EQ(Open(*zhang, MemoSql("1002"))->RecordCount(), 1);  // the creator sees it too
  EXPECT_EQ(Open(*zhang, MemoSql("9999"))->RecordCount(), 0);
}

TEST_F(DevServerSqlTest, UnsafeOrBadStatementsAreRefused) {
  StartServer();
  // Connected but not logged in, so the query is refused with the not-logged-in message.
  auto anonymous = Connect();
  {
    const Reply reply = Run(*anonymous, "select 1", true);
    EXPECT_EQ(reply.Op, "103102");
    EXPECT_EQ(reply.Item("errormessage"), "用户尚未登录");
  }
  auto zhang = LoggedIn();
  // error is a fragment searched for in errormessage, not the whole text.
  const struct {
    const char* sql;
    bool open;
    const char* error;
  } cases[] = {
      {"update vxpj004 set pj00402 = 'x'", true, "打开数据集的语句不能修改数据"},
      {"select 1; delete from vxpo007", true, "一次只能执行一条语句"},
      {"delete from vxpo007; select 1", false, "一次只能执行一条语句"},
      {"attach database '/tmp/x.db' as x", false, "not authorized"},
      {"select load_extension('/tmp/x.so')", true, "not authorized"},
      {"pragma table_info(vxpo007)", true, "not authorized"},
      {"select password_hash from users", true, "prohibited"},
      {"drop table vxpo007", false, "not authorized"},
      // A reply whose quote was not doubled is no longer the reply's shape, and fails.
      {"exec vxpo006_SendInsert '1001', '1002','It's','x'", false, "SQL错误"},
      {"with recursive n(i) as (select 1 union all select i + 1 from n) select i from n", true, "结果超过100000行"},
  };
  for (const auto& c : cases) {
    const Reply reply = Run(*zhang, c.sql, c.open);
    EXPECT_EQ(reply.Value("status"), "f") << c.sql;
    EXPECT_NE(reply.Item("errormessage").find(c.error), std::string::npos) << c.sql << ": " << reply.Item("errormessage");
  }
  // Succeeding with 0 shows that the table survived the drop and that the unquoted exec stored no
  // row.
  EXPECT_EQ(Open(*zhang, "select count(*) as n from vxpo007")->FieldByName("n").AsInteger(), 0);
}

TEST_F(DevServerTest, A400103TellsEachRecipientOfNewDeliveriesOnce) {
  StartServer();
  auto zhang = LoggedIn();
  auto li = LoggedIn("li", "other");
  // li sends zhang an instant message, so zhang has one new delivery when the notice arrives.
  li->Send(Request("103401", {{"studio", "0"}, {"sqlstr", "exec vxpo006_SendInsert '1002', '1001','hi','there'"}}));
  ASSERT_TRUE(li->Next());
  // An empty client id; the recipient, not the sender, is the one answered.
  const std::string notice = Request("400103", {{"msg", ""}, {"type", "12"}, {"usercode", "li"}}, "");
  li->Send(notice);
  auto told = zhang->Next();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->Op, "400104");
  EXPECT_EQ(told->Value("type"), "12");
  EXPECT_EQ(told->Value("msg"), "");
  // Value returns "" for a missing attribute too, so the raw text proves that msg is present and
  // empty.
  EXPECT_NE(told->Values.find(" msg=''"), std::string::npos);

  // Told once: a second 400103 brings zhang nothing, and li had nothing unread.
  li->Send(notice);
  // If a second 400104 were queued, Next would return it instead of the 100021 echo, so the echo
  // shows nothing else came.
  for (PlainClient* client : {zhang.get(), li.get()}) {
    client->Send(Request("100020", {}, "echo"));
    auto next = client->Next();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->Op, "100021");
  }
  // An instant message from the admin channel is a new delivery: zhang hears of it.
  ASSERT_TRUE(server_->Admin({{"cmd", "im"}, {"from", "li"}, {"to", kUser}, {"subject", "s"}, {"content", "c"}})
                  .value("ok")
                  .toBool());
  told = zhang->Next();
  ASSERT_TRUE(told);
  EXPECT_EQ(told->Op, "400104");
}

TEST_F(DevServerTest, A400103BeforeLoginIsAnError) {
  StartServer();
  auto client = Connect();
  // Before login the answer is the general error op 400100, not 400104.
  client->Send(Request("400103", {{"msg", ""}, {"type", "12"}, {"usercode", "x"}}, "3,1"));
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "400100");
  EXPECT_EQ(reply->Item("errormessage"), "用户尚未登录");
}

TEST_F(DevServerTest, AdminSendsNoticesErrorsStatusRepliesAndKicks) {
  StartServer();
  auto zhang = LoggedIn();
  auto li = LoggedIn("li", "other");
  auto anonymous = Connect();

  QJsonObject answer = server_->Admin({{"cmd", "notice"}, {"type", 1}, {"msg", "系统将在十分钟后维护"}});
  // Counts only logged-in main connections: zhang and li, not the anonymous one.
  EXPECT_EQ(answer.value("sent").toInt(), 2);  // the logged-in main connections
  for (PlainClient* client : {zhang.get(), li.get()}) {
    auto notice = client->Next();
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->Op, "400104");
    EXPECT_EQ(notice->Value("type"), "1");
    EXPECT_EQ(notice->Value("msg"), "系统将在十分钟后维护");
  }
  // The admin names the user and the client id, and the error reply carries that client id.
  server_->Admin({{"cmd", "error"}, {"user", "li"}, {"clientid", "5,1"}, {"msg", "出错了"}});
  auto error = li->Next();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->Op, "400100");
  EXPECT_EQ(error->ClientId, "5,1");
  EXPECT_EQ(error->Item("errormessage"), "出错了");

  server_->Admin({{"cmd", "status-reply"}, {"user", kUser}, {"status", "f"}, {"msg", "不行"}});
  auto status = zhang->Next();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->Op, "300402");
  EXPECT_EQ(status->Value("status"), "f");
  EXPECT_EQ(status->Item("errormessage"), "不行");

  const QJsonObject stats = server_->Admin({{"cmd", "stats"}});
  // Three connections: zhang, li and the anonymous one; three files, since priority.txt is not
  // listed.
  EXPECT_EQ(stats.value("connections").toInt(), 3);
  EXPECT_EQ(stats.value("files").toInt(), 3);

  // Kicking closes li's one connection, and li sees an orderly end.
  EXPECT_EQ(server_->Admin({{"cmd", "kick"}, {"user", "li"}}).value("closed").toInt(), 1);
  EXPECT_EQ(li->WaitEnd(), 0);
  EXPECT_FALSE(server_->Admin({{"cmd", "nonsense"}}).value("ok").toBool());

  // The command line speaks to the same socket.
  const RunResult r = RunProgram({DevServerProcess::Binary(), "admin", "--state", server_->State().string(), "notice",
                                  "type=2", "msg=hello", "user=zhang"});
  EXPECT_EQ(r.Status, 0) << r.Out;
  auto notice = zhang->Next();
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->Value("msg"), "hello");
  EXPECT_EQ(notice->Value("type"), "2");
}

TEST_F(DevServerTest, RescanListsFilesAddedToTheModuleFolder) {
  StartServer();
  // Written after start, so only the rescan lists it: four files.
  Write(modules_ / "new.dll", "new");
  EXPECT_EQ(server_->Admin({{"cmd", "rescan"}}).value("files").toInt(), 4);
  auto client = Connect();
  client->Send(Request("500101", {}, ""));
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_NE(Inflate(reply->Master).find("csUpdate\\new.dll\r\n"), std::string::npos);
}

}  // namespace
}  // namespace devtest
