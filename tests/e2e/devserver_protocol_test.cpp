// The dev server's conformance: each operation sent by a plain client, the
// reply's operation, values, items, streams and client id checked.
#include <gtest/gtest.h>

#include <sstream>

#include "core/runtime/enhance_stream.h"
#include "core/runtime/string_map.h"
#include "platform/base/file_date.h"
#include "platform/data/record_set.h"
#include "tests/e2e/devserver_fixture.h"

namespace devtest {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> Lines(const std::string& text) {
  // Splits on CRLF and drops any text after the last CRLF; a list ending in CRLF gives exactly its
  // lines, and empty text gives none.
  std::vector<std::string> lines;
  size_t start = 0, end;
  while ((end = text.find("\r\n", start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

TEST_F(DevServerTest, FileListNamesEachFileWithAgePriorityAndBlocks) {
  StartServer();
  auto client = Connect();
  client->Send(Request("500101", {}, ""));
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "500102");
  EXPECT_EQ(reply->Value("status"), "s");
  // Each file takes four lines: name, age, priority flag, block count.
  const std::vector<std::string> lines = Lines(Inflate(reply->Master));
  ASSERT_EQ(lines.size(), 12u);  // three files, four lines each; priority.txt is not listed
  const std::vector<std::string> names{lines[0], lines[4], lines[8]};
  EXPECT_EQ(names, (std::vector<std::string>{"csUpdate\\empty.dll", "csUpdate\\kwsample.dll", "csUpdate\\Sub\\data.txt"}));
  // lines[6] is kwsample.dll's priority flag, set because priority.txt names it.
  EXPECT_EQ(lines[5 + 1], "1");  // kwsample.dll is a priority file
  EXPECT_EQ(lines[2], "0");
  // With the fixture's block size of 1000, a compressed payload a little over 5000 bytes needs six
  // blocks.
  EXPECT_EQ(lines[4 + 3], "6");  // 5000 random bytes compress to a little more: six blocks of 1000
  // The age is compared with sys::FileAge on the same file.
  EXPECT_EQ(lines[1], std::to_string(sys::FileAge(modules_ / "empty.dll")));
}

TEST_F(DevServerTest, BlocksJoinedAndInflatedGiveTheFileAndBadRequestsFail) {
  StartServer();
  auto client = Connect();
  std::string joined;
  // Blocks 0 to 5 joined form the whole compressed payload, with its int32 length at the start of
  // block 0.
  for (int i = 0; i < 6; ++i) {
    client->Send(Request("500103", {{"blockindex", std::to_string(i)}, {"filename", "csUpdate\\kwsample.dll"}}, ""));
    auto reply = client->Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Op, "500104");
    EXPECT_EQ(reply->Value("status"), "s");
    EXPECT_EQ(reply->Value("filename"), "csUpdate\\kwsample.dll");
    EXPECT_EQ(reply->Value("blockindex"), std::to_string(i));
    // The first space in Values comes before filename, so filename is the first attribute.
    EXPECT_EQ(reply->Values.find(" filename="), reply->Values.find(' '));  // filename, blockindex, status
    joined += reply->Master;
  }
  EXPECT_EQ(Inflate(joined), sample_);

  const struct {
    const char* name;
    const char* index;
    const char* error;
  } bad[] = {
      {"csUpdate\\none.dll", "0", "文件[csUpdate\\none.dll]不存在"},
      {"csUpdate\\kwsample.dll", "6", "文件[csUpdate\\kwsample.dll]没有第6块"},
      {"csUpdate\\kwsample.dll", "-1", "没有第-1块"},
      {"csUpdate\\kwsample.dll", "x", "没有第x块"},
      {"..\\state\\devserver.db", "0", "不存在"},
  };
  for (const auto& b : bad) {
    client->Send(Request("500103", {{"blockindex", b.index}, {"filename", b.name}}, ""));
    auto reply = client->Next();
    ASSERT_TRUE(reply) << b.name;
    EXPECT_EQ(reply->Value("status"), "f") << b.name;
    EXPECT_NE(reply->Item("errormessage").find(b.error), std::string::npos) << reply->Item("errormessage");
    EXPECT_TRUE(reply->Master.empty());
  }
}

TEST_F(DevServerTest, LoginGivesTheUserAndTheCatalogueWithRights) {
  StartServer();
  auto client = Connect();
  client->Send(LoginRequest());
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "300304");
  EXPECT_EQ(reply->ClientId, "7,1");
  EXPECT_EQ(reply->Value("status"), "s");
  EXPECT_EQ(reply->Value("sysparams"), "company=演示;year=2024");
  // Name, level, QQ values and the systemer flag come from the options given to AddUser for zhang
  // in the fixture.
  EXPECT_EQ(reply->Value("login_username"), "张三");
  EXPECT_EQ(reply->Value("login_usercode"), "zhang");
  EXPECT_EQ(reply->Value("login_userid"), "1001");
  EXPECT_EQ(reply->Value("login_prjlevel"), "3");
  EXPECT_EQ(reply->Value("login_qqid"), "q1");
  EXPECT_EQ(reply->Value("login_qqpassword"), "qqsecret");
  EXPECT_EQ(reply->Value("login_systemer"), "1");
  data::RecordSet catalogue;
  // The catalogue comes as a compressed record set with nine fields, one row for each catalogue
  // entry.
  catalogue.LoadFromMemory(Inflate(reply->Master));
  std::vector<std::string> fields;
  for (const auto& def : catalogue.FieldDefs()) fields.push_back(def.Name);
  EXPECT_EQ(fields, (std::vector<std::string>{"moduleCode", "windowCode", "bsModule", "moduleCaption", "libName",
                                              "moduleRight", "classCode", "defFunc", "defRight"}));
  ASSERT_EQ(catalogue.RecordCount(), 2);
  EXPECT_EQ(catalogue.FieldByName("moduleCode").AsInteger(), 1001);
  // Empty because no row in rights joins user 1001 to module 1001.
  EXPECT_EQ(catalogue.FieldByName("moduleRight").AsString(), "");  // no right on it
  EXPECT_EQ(catalogue.FieldByName("libName").AsString(), "Plan.bpl");
  catalogue.Next();
  EXPECT_EQ(catalogue.FieldByName("windowCode").AsInteger(), 1240302);
  // '1111' comes from the rights row for user 1001 and module 1240302.
  EXPECT_EQ(catalogue.FieldByName("moduleRight").AsString(), "1111");
  EXPECT_EQ(catalogue.FieldByName("classCode").AsString(), "12");

  // The record never holds the passwords.
  ASSERT_TRUE(server_->WaitFor([](const RecordLines& r) { return r.size() >= 3; }));
  const auto in = server_->Messages("in", "300303");
  ASSERT_EQ(in.size(), 1u);
  // Both passwords are masked as "***" in the record's values, and the search of the raw file
  // shows that neither appears anywhere in it.
  EXPECT_EQ(in[0].value("values").toObject().value("password").toString(), "***");
  const auto out = server_->Messages("out", "300304");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].value("values").toObject().value("login_qqpassword").toString(), "***");
  std::ifstream record(server_->RecordPath());
  const std::string all((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all.find(kPassword), std::string::npos);
  EXPECT_EQ(all.find("qqsecret"), std::string::npos);
}

TEST_F(DevServerTest, LoginFailuresSayWhy) {
  StartServer();
  const struct {
    std::string user, password, accbook, error;
  } cases[] = {
      {kUser, "wrong", "01", "用户名或密码错误"},
      {"nobody", kPassword, "01", "用户名或密码错误"},
      {kUser, kPassword, "99", "帐套[99]不存在"},
  };
  auto client = Connect();
  for (const auto& c : cases) {
    client->Send(LoginRequest("300303", c.password, c.user, c.accbook));
    auto reply = client->Next();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Op, "300304");
    EXPECT_EQ(reply->Value("status"), "f");
    EXPECT_EQ(reply->Item("errormessage"), c.error);
    EXPECT_TRUE(reply->Master.empty());
    EXPECT_EQ(reply->Value("login_userid"), "");
  }
  // Not logged in: the requests that need a login say so.
  client->Send(Request("300407"));
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "300408");
  EXPECT_EQ(reply->Item("errormessage"), "用户尚未登录");
}

TEST_F(DevServerTest, ReloginOnANewConnectionNeedsNoFileList) {
  StartServer();
  { auto first = LoggedIn(); }
  auto second = Connect();
  // 300417 logs in at once, with no file list first; its reply carries no master stream.
  second->Send(LoginRequest("300417"));
  auto reply = second->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "300418");
  EXPECT_EQ(reply->Value("status"), "s");
  EXPECT_TRUE(reply->Master.empty());
  second->Send(Request("300407"));
  // 300407 answering its item shows that the relogin left the connection logged in.
  reply = second->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Item("classlist"), "class list text");
  second->Send(LoginRequest("300417", "wrong"));
  reply = second->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Item("errormessage"), "用户名或密码错误");
  // The second connection never asked for the file list.
  const RecordLines lines = server_->Record();
  const int relogin = DevServerProcess::Index(lines, "in", "300417");
  ASSERT_GE(relogin, 0);
  // The relogin's connection number limits the later lookups to that connection.
  const qint64 conn = lines[static_cast<size_t>(relogin)].value("conn").toInteger();
  EXPECT_EQ(DevServerProcess::Index(lines, "in", "500101", 0, conn), -1);
  EXPECT_LT(relogin, DevServerProcess::Index(lines, "out", "300418", 0, conn));
}

TEST_F(DevServerTest, SyncRequestsAnswerTheirItemsAndTheAccountBooks) {
  StartServer();
  auto client = LoggedIn();
  const struct {
    const char* op;
    const char* reply;
    const char* item;
    const char* text;
  } cases[] = {
      {"300407", "300408", "classlist", "class list text"},
      {"300409", "300410", "classuserdefinefield", "fields"},
      {"300411", "300412", "mydataset", "my data"},
      {"300413", "300414", "mydataset", "my data 2"},
  };
  for (const auto& c : cases) {
    client->Send(Request(c.op));
    auto reply = client->Next();
    ASSERT_TRUE(reply) << c.op;
    EXPECT_EQ(reply->Op, c.reply);
    EXPECT_EQ(reply->Value("status"), "s");
    EXPECT_EQ(reply->Item(c.item), c.text);
  }
  // Though accid is 01, both account books come back, in a plain stream.
  client->Send(Request("300419", {{"accid", "01"}}));
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "300420");
  TvxEnhanceStream stream;
  stream.WriteBuffer(reply->Master.data(), static_cast<int64_t>(reply->Master.size()));
  // Rewinds after writing, or the parse would start at the end of the stream.
  stream.SetPosition(0);
  TvxStringMatrix books;
  ASSERT_TRUE(books.ParseStream(stream));  // raw, not compressed
  ASSERT_EQ(books.Count(), 2);
  EXPECT_EQ(books.Map(0).Items().at("accid"), "01");
  EXPECT_EQ(books.Map(1).Items().at("accname"), "第二帐套");
}

TEST_F(DevServerTest, EchoedOperationsReturnValuesItemsAndStreams) {
  StartServer();
  auto client = Connect();
  for (const char* op : {"100020", "100101", "100201", "100301", "100303", "101001"}) {
    // A quote and a Chinese character in values test the byte 8 quoting and the GBK round trip;
    // class id, client id, items and master must all come back as sent.
    client->Send(Request(op, {{"a", "x'y"}, {"b", "中"}}, "4242,9", "master bytes", {{"i", "1"}}, "cls"));
    auto reply = client->Next();
    ASSERT_TRUE(reply) << op;
    // Each reply op is the request op plus one, for example 100301 gives 100302.
    EXPECT_EQ(reply->Op, std::to_string(std::stoi(op) + 1));
    EXPECT_EQ(reply->ClientId, "4242,9");
    EXPECT_EQ(reply->ClassId, "cls");
    EXPECT_EQ(reply->Value("a"), "x'y");
    EXPECT_EQ(reply->Value("b"), "中");
    EXPECT_EQ(reply->Item("i"), "1");
    EXPECT_EQ(reply->Master, "master bytes");
  }
}

TEST_F(DevServerTest, HeartbeatIsRecordedAndUnknownOperationsGet400100) {
  StartServer();
  auto client = Connect();
  // The heartbeat gets no reply, so the first message read answers 777777, which was sent after
  // it.
  client->Send(Request("600101", {}, ""));
  client->Send(Request("777777", {}, "55,3"));
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "400100");  // the heartbeat had no answer
  EXPECT_EQ(reply->ClientId, "55,3");
  EXPECT_EQ(reply->Item("errormessage"), "未知的操作:777777");
  EXPECT_EQ(server_->Messages("in", "600101").size(), 1u);
}

TEST_F(DevServerTest, QueriesReturnRecordSetsWithTheClientIdEchoed) {
  StartServer();
  auto client = LoggedIn();
  client->Send(Request("103101", {{"studio", "0"}, {"sqlstr", "select pj00401, pj00402 from vxpj004 order by 1\r\n"}},
                       "123456789,42"));
  auto reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "103102");
  // The client id comes back unchanged, whatever its length.
  EXPECT_EQ(reply->ClientId, "123456789,42");
  EXPECT_EQ(reply->Value("status"), "s") << reply->Item("errormessage");
  data::RecordSet rs;
  rs.LoadFromMemory(Inflate(reply->Master));
  ASSERT_EQ(rs.RecordCount(), 2);
  // Ordered by pj00401, the first row is 1001, zhang's row.
  EXPECT_EQ(rs.FieldByName("pj00402").AsString(), "张三");
  client->Send(Request("103401", {{"studio", "0"}, {"sqlstr", "update vxpj004 set pj00402 = 'x' where pj00401 = '1002'"}},
                       "9,1"));
  reply = client->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Op, "103402");
  EXPECT_EQ(reply->Value("status"), "s") << reply->Item("errormessage");
}

TEST_F(DevServerTest, SeveralListenersServeOneState) {
  DevServerProcess::Options options;
  // Port 0 on each of two loopback addresses; Host and Port with index 1 give the second listener.
  options.Listen = {"127.0.0.1:0", "127.0.0.2:0"};
  StartServer(options);
  EXPECT_EQ(server_->Host(1), "127.0.0.2");
  PlainClient second(server_->Host(1), server_->Port(1));
  // A login on the second listener succeeds because both listeners serve one state.
  second.Send(LoginRequest());
  auto reply = second.Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Value("status"), "s");
}

TEST_F(DevServerTest, AnotherAddressThanLoopbackNeedsAllowRemote) {
  DevServerProcess::Options options;
  options.Listen = {"0.0.0.0:0"};
  // Calls Start directly with no allow-remote option, and the start throws std::runtime_error.
  EXPECT_THROW(server_->Start(options), std::runtime_error);
}

}  // namespace
}  // namespace devtest
