// The login state machine, the main connection and the synchronous requests
// against a scripted server, with the managers hosted in the test process.
#include "core/client/client_mgr.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/client/client_bl.h"
#include "core/client/client_socket.h"
#include "core/client/client_test_support.h"
#include "core/client/host_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/client/wait_box.h"
#include "core/runtime/client_query.h"
#include "core/runtime/common_functions.h"
#include "core/runtime/module_side.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/test_folder.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

using clienttest::Received;
using clienttest::ScriptedServer;

namespace {

ScriptedServer::Action Answer(TXmlStream& reply, bool ok = true, const std::string& error = "") {
  reply.SetValue("status", ok ? "s" : "f");
  if (!error.empty())
    reply.ItemElement = "<vxerp_item errormessage='" + error + "'/>\r\n";
  return {true, false};
}

// A server that answers the file list and the logins with success.
ScriptedServer::Action Cooperative(int, const TXmlStream& request, TXmlStream& reply) {
  if (request.Operate == "500101" || request.Operate == "300417")
    return Answer(reply);
  if (request.Operate == "300303") {
    reply.SetValue("login_username", "张三");
    reply.SetValue("login_usercode", "u01");
    reply.SetValue("login_prjlevel", "x");
    return Answer(reply);
  }
  return {};
}

class ClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    vcl::EnsureApplication();
    vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
      boxes_.push_back(r.Caption + ": " + r.Text);
      return vcl::IDOK;
    });
    main_ = win::CreateMessageWindow("ClientTestMain", "", [this](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) {
      if (m == win::WM_CORE_SHOWIM || m == win::WM_CORE_OPENNEXT)
        posted_.push_back(m);
      return win::DefWindowProc(h, m, w, l);
    });
    hosted_ = std::make_unique<clienttest::HostedClient>(folder_.path(), main_, false);
    mgr_ = &hosted_->Mgr();
  }
  void TearDown() override {
    hosted_.reset();
    win::DestroyWindow(main_);
    vcl::SetMessageBoxHandler(nullptr);
  }
  void Connect(ScriptedServer& server) { hosted_->Connect("127.0.0.1", server.Port()); }
  void Credentials() {
    hosted_->Info().Update([](TLogInfo& i) {
      i.LogonCode = "zhang";
      i.Password = "secret";
      i.AccBookID = "7";
    });
  }
  // The state and its line in the debug output: the line follows the change.
  bool WaitState(uint8_t state) {
    return QTest::qWaitFor(
        [&] {
          if (mgr_->State() != state)
            return false;
          const std::vector<std::string> lines = StateLines();
          return !lines.empty() && lines.back() == std::to_string(state);
        },
        10000);
  }
  std::vector<std::string> StateLines() {
    std::vector<std::string> lines;
    for (const std::string& line : capture_.Lines())
      if (line.find("TvxClientMgr: state") != std::string::npos)
        lines.push_back(line.substr(line.find("->") + 3, 1));
    return lines;
  }

  sys::ScopedDebugCapture capture_;
  sys::testing_support::TestFolder folder_;
  std::unique_ptr<clienttest::HostedClient> hosted_;
  TvxClientMgr* mgr_ = nullptr;
  win::HWND main_ = 0;
  std::vector<win::UINT> posted_;
  std::vector<std::string> boxes_;
};

TEST_F(ClientTest, NothingConnectsBeforeTheServerSettings) {
  ScriptedServer server(Cooperative);
  Credentials();
  mgr_->Login(false);
  QTest::qWait(200);
  EXPECT_EQ(server.Connections(), 0);
  EXPECT_EQ(mgr_->State(), TvxClientMgr::stInitialising);
}

// Credentials that arrive while the file list is out are sent after its reply;
// success posts the pop-up's and the window queue's messages.
TEST_F(ClientTest, FirstLoginFollowsTheFileListReply) {
  ScriptedServer server(Cooperative);
  Connect(server);
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() == 1; }));
  Credentials();
  mgr_->Login(false);  // state 1: the file-list reply logs in
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  EXPECT_EQ(server.Operations(), (std::vector<std::string>{"500101", "300303"}));
  EXPECT_EQ(StateLines(), (std::vector<std::string>{"2", "4", "5"}));
  const TLogInfo info = hosted_->Info().Snapshot();
  EXPECT_EQ(info.UserName, "张三");
  EXPECT_EQ(info.ProjectLevel, 10) << "a login_prjlevel that is no number";
  ASSERT_TRUE(QTest::qWaitFor([&] { return posted_.size() == 2; }));
  EXPECT_EQ(posted_, (std::vector<win::UINT>{win::WM_CORE_SHOWIM, win::WM_CORE_OPENNEXT}));
  const std::string values = server.Record()[1].Values;
  EXPECT_NE(values.find("password='secret'"), std::string::npos);
  for (const std::string& line : capture_.Lines())
    EXPECT_EQ(line.find("secret"), std::string::npos) << "a password in the debug output: " << line;
}

// The login names this computer as the common functions find it, whether it
// was looked up ahead (with the server settings) or by the login itself.
TEST_F(ClientTest, TheLoginNamesThisComputer) {
  ScriptedServer server(Cooperative);
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  TvxClientMgr::LookUpMachine();  // once a process: changes nothing now
  const std::string ip = GetLocalIP("");
  const std::string values = server.Record()[1].Values;
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"clientname", GetComputerNameText()}, {"clientip", ip},
        {"mac", GetMacAddress(ip)}})
    EXPECT_NE(values.find(name + "='" + value + "'"), std::string::npos) << name << " in " << values;
}

// The control's credentials and the file-list reply can both ask for the
// first login at once: while one is out, asking again writes nothing; only a
// new connection writes it again.
TEST_F(ClientTest, ALoginAlreadyOutIsNotWrittenAgainUntilTheConnectionIsNew) {
  ScriptedServer server([](int c, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "300303")
      return {};  // never answered
    return Cooperative(c, request, reply);
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() == 2; }));
  ASSERT_EQ(mgr_->State(), TvxClientMgr::stLoginSent);
  mgr_->Login(false);
  QTest::qWait(200);
  EXPECT_EQ(server.Operations(), (std::vector<std::string>{"500101", "300303"}));
  server.ResetNewest();
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() == 3; }));
  const auto record = server.Record();
  EXPECT_EQ(record[2].Connection, 1);
  EXPECT_EQ(record[2].Operate, "300303");
}

TEST_F(ClientTest, AFailedFileListStillLeadsToTheLogin) {
  ScriptedServer server([](int c, const TXmlStream& request, TXmlStream& reply) {
    if (request.Operate == "500101")
      return Answer(reply, false, "no list");
    return Cooperative(c, request, reply);
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  EXPECT_EQ(StateLines(), (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(mgr_->InitError(), "no list");
}

TEST_F(ClientTest, AFailedLoginIsReportedAndSentAgainByTheReadyCheck) {
  ScriptedServer server([](int c, const TXmlStream& request, TXmlStream& reply) {
    if (request.Operate == "300303")
      return Answer(reply, false, "密码错误");
    return Cooperative(c, request, reply);
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoginFailed));
  EXPECT_FALSE(mgr_->CheckReady());
  EXPECT_EQ(boxes_, (std::vector<std::string>{"系统提示: 用户登录时出错:\r\n密码错误"}));
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() == 3; }));
  EXPECT_EQ(server.Operations(), (std::vector<std::string>{"500101", "300303", "300303"}));
}

// Before its first connection the core is starting, and a window asked for
// waits for the login without a box; a connection lost later is told.
TEST_F(ClientTest, TheReadyCheckTellsOfALostConnectionNotOfTheStart) {
  auto server = std::make_unique<ScriptedServer>(Cooperative);
  Credentials();
  EXPECT_FALSE(mgr_->CheckReady());
  EXPECT_EQ(boxes_, std::vector<std::string>{});
  Connect(*server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  EXPECT_TRUE(mgr_->CheckReady());
  server.reset();  // gone: every new attempt is refused
  ASSERT_TRUE(QTest::qWaitFor([&] { return !mgr_->IsConnected(); }, 10000));
  EXPECT_FALSE(mgr_->CheckReady());
  EXPECT_EQ(boxes_, std::vector<std::string>{std::string("系统提示: ") + TvxClientMgr::kDisconnectedText});
}

// After a drop a logged-in user is logged in again with 300417 on the new
// connection, before anything queued; a request written on the lost
// connection is not written again and its waiter learns of the loss; one
// queued while the connection was down goes after the re-login.
TEST_F(ClientTest, ReconnectionLogsInAgainBeforeTheQueuedRequests) {
  // The re-login is answered only when the test says so.
  ScriptedServer server([](int c, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "300417")
      return {};
    return Cooperative(c, request, reply);
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  const win::HWND reply = win::AllocateHWnd([](win::TMessage&) {});
  auto relay = [&](int n) {
    TXmlStream request;
    request.Operate = "103101";
    request.ClientId = std::to_string(reply) + "," + std::to_string(n);
    const std::string text = request.SaveToText();
    win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
    win::SendMessage(mgr_->CommWnd(), win::WM_COPYDATA, reply, reinterpret_cast<win::LPARAM>(&data));
  };
  relay(1);
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() == 3; }));
  server.ResetNewest();
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() == 4; }));
  relay(2);
  char text[1024] = {};
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETLASTERROR, 0, reinterpret_cast<win::LPARAM>(text));
  EXPECT_STREQ(text, "") << "the newest request was never written: its waiter waits for the re-login";
  QTest::qWait(100);
  EXPECT_EQ(server.Record().size(), 4u) << "nothing goes before the re-login's reply";
  server.Push([](TXmlStream& relogin) {
    relogin.Operate = "300418";
    relogin.SetValue("status", "s");
  });
  ASSERT_TRUE(server.WaitFor([](auto& r) { return r.size() == 5; }));
  QTest::qWait(100);
  const auto record = server.Record();
  ASSERT_EQ(record.size(), 5u);
  EXPECT_EQ(record[3].Connection, 1);
  EXPECT_EQ(record[3].Operate, "300417");
  EXPECT_EQ(record[4].Operate, "103101");
  EXPECT_EQ(record[4].ClientId, std::to_string(reply) + ",2");
  EXPECT_EQ(mgr_->Requests().Count(), 2u);
  // The newest is taken by its reply; then the lost one reports the loss once.
  EXPECT_TRUE(mgr_->Requests().Take(std::to_string(reply) + ",2"));
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETLASTERROR, 0, reinterpret_cast<win::LPARAM>(text));
  EXPECT_STREQ(text, TvxClientMgr::kDisconnectedText);
  text[0] = '\0';
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETLASTERROR, 0, reinterpret_cast<win::LPARAM>(text));
  EXPECT_STREQ(text, "");
  win::DeallocateHWnd(reply);
}

// The new connection after a drop is made by whichever thread may make it
// without waiting on the network (a dotted address is tried at once, a name
// is left to the connection's own thread, which looks it up): either way the
// user is logged in again on it, once.
TEST_F(ClientTest, AReconnectionToAnAddressOrANameLogsInAgainOnce) {
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    TearDown();
    SetUp();
    posted_.clear();
    ScriptedServer server(Cooperative);
    Credentials();
    const auto logins = [&] { return std::count(posted_.begin(), posted_.end(), win::WM_CORE_SHOWIM); };
    hosted_->Connect(host, server.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return logins() == 1; }, 10000));
    server.ResetNewest();
    ASSERT_TRUE(QTest::qWaitFor([&] { return logins() == 2; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(server.Connections(), 2);
    const auto record = server.Record();
    ASSERT_EQ(record.size(), 3u);
    EXPECT_EQ(record[2].Connection, 1);
    EXPECT_EQ(record[2].Operate, "300417");
    EXPECT_EQ(mgr_->State(), TvxClientMgr::stLoggedIn);
    EXPECT_EQ(logins(), 2);
  }
}

// Servers that refuse at once are walked up to the one that answers; the
// history of servers reaches the disk, written by the connection's thread.
TEST_F(ClientTest, ServersRefusingFirstAreWalkedAndTheHistoryIsWritten) {
  for (const int refusing : {0, 1, 4}) {
    SCOPED_TRACE(refusing);
    TearDown();
    SetUp();
    ScriptedServer server(Cooperative);
    clienttest::RefusingPorts refused(refusing);
    Credentials();
    hosted_->Hosts().Init("configured.invalid", false, 0, 21, "");
    for (const uint16_t port : refused.Ports())
      hosted_->Hosts().AddHost("127.0.0.1", port, "127.0.0.1", 21, "");
    hosted_->Hosts().AddHost("127.0.0.1", server.Port(), "127.0.0.1", 21, "");
    // Walked on this thread when the connection thread is idle, by that
    // thread when it still holds the attempt (just started): either way in
    // the list's order, and the login follows.
    ClientSocket->StartConnect();
    ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
    EXPECT_EQ(server.Operations(), (std::vector<std::string>{"500101", "300303"}));
    const std::string line = "127.0.0.1\t" + std::to_string(server.Port()) + "\r\n";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          const auto bytes = sys::TryReadFileBytes(hosted_->Hosts().HistoryPath());
          return bytes && bytes->ends_with(line);  // after the lines of the rounds before
        },
        10000));
  }
}

// The history's flush to disk is not written while the login is out: it
// follows the login's success.
TEST_F(ClientTest, TheHistoryIsWrittenAfterTheLoginNotDuringIt) {
  // Answers the file list only; the login's reply comes when the test sends it.
  ScriptedServer server([](int, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "500101")
      return Answer(reply);
    return {};
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(server.WaitFor([](const std::vector<Received>& r) { return r.size() == 2; }));
  QTest::qWait(2 * static_cast<int>(ClientSocket->HistoryDelay) + 100);
  EXPECT_FALSE(sys::TryReadFileBytes(hosted_->Hosts().HistoryPath()));
  server.Push([](TXmlStream& reply) {
    reply.Operate = "300304";
    reply.SetValue("status", "s");
  });
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  const std::string line = "127.0.0.1\t" + std::to_string(server.Port()) + "\r\n";
  EXPECT_TRUE(QTest::qWaitFor([&] { return sys::TryReadFileBytes(hosted_->Hosts().HistoryPath()) == line; }, 10000));
}

// Each write of the history is timed by the first login after the one before
// it: a server that answers after the first write reaches the disk too.
TEST_F(ClientTest, AServerLoggedInOnAfterTheHistorysWriteIsWrittenInTurn) {
  auto first = std::make_unique<ScriptedServer>(Cooperative);
  ScriptedServer second(Cooperative);
  Credentials();
  ClientSocket->SetHeartbeatInterval(-1);  // no idle spell writes it instead
  hosted_->Hosts().Init("configured.invalid", false, 0, 21, "");
  hosted_->Hosts().AddHost("127.0.0.1", first->Port(), "127.0.0.1", 21, "");
  hosted_->Hosts().AddHost("127.0.0.1", second.Port(), "127.0.0.1", 21, "");
  const auto written = [&](uint16_t port) {
    const std::string line = "127.0.0.1\t" + std::to_string(port) + "\r\n";
    return QTest::qWaitFor([&] { return sys::TryReadFileBytes(hosted_->Hosts().HistoryPath()) == line; }, 10000);
  };
  ClientSocket->StartConnect();
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  ASSERT_TRUE(written(first->Port()));
  first.reset();  // its connection ends, and it refuses the next
  ASSERT_TRUE(QTest::qWaitFor([&] { return !second.Operations().empty(); }, 10000));
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  EXPECT_TRUE(written(second.Port()));
}

TEST_F(ClientTest, HeartbeatAfterIdleNoneWhileDisconnected) {
  ScriptedServer server(Cooperative);
  ClientSocket->SetHeartbeatInterval(150);
  Connect(server);
  ASSERT_TRUE(server.WaitFor([](auto& r) {
    return std::count_if(r.begin(), r.end(), [](auto& m) { return m.Operate == "600101"; }) >= 1;
  }));
  mgr_->Disconnect();
  const size_t before = server.Record().size();
  QTest::qWait(500);
  EXPECT_EQ(server.Record().size(), before);
}

TEST_F(ClientTest, LogoutLeavesTheConnectionClosed) {
  ScriptedServer server(Cooperative);
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  mgr_->Disconnect();
  EXPECT_EQ(mgr_->State(), TvxClientMgr::stIdle);
  EXPECT_EQ(hosted_->Info().Snapshot().Password, "");
  QTest::qWait(300);
  EXPECT_EQ(server.Connections(), 1) << "no reconnection after a logout";
}

// A query waiting for its reply ends with the disconnect text when the user
// logs out (its request written or still queued behind the login) and when
// the connection drops; it never waits out its time-out.
TEST_F(ClientTest, AWaitingQueryEndsWithTheDisconnectTextAtALogoutOrADrop) {
  struct Case {
    const char* name;
    bool answerLogin;  // else the request stays queued behind the login
    bool logout;       // else the server resets the connection
  };
  for (const Case c : {Case{"logout, written", true, true}, Case{"logout, queued", false, true},
                       Case{"drop, written", true, false}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ScriptedServer server([&](int n, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
      if (request.Operate == "103101" || (request.Operate == "300303" && !c.answerLogin))
        return {};  // never answered
      return Cooperative(n, request, reply);
    });
    Credentials();
    Connect(server);
    ASSERT_TRUE(WaitState(c.answerLogin ? TvxClientMgr::stLoggedIn : TvxClientMgr::stLoginSent));
    const std::string awaited = c.answerLogin ? "103101" : "300303";
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
      for (const Received& r : server.Record())
        if (r.Operate == awaited && mgr_->Requests().Count() == 1) {
          end.stop();
          if (c.logout)
            mgr_->Disconnect();
          else
            server.ResetNewest();
        }
    });
    end.start(20);
    TvxClientQuery query(mgr_->CommWnd());
    query.SQL().SetText("select 1");
    std::string error = "(none)";
    try {
      query.Open(false, 60);
    } catch (const sys::Exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, TvxClientMgr::kDisconnectedText);
    EXPECT_EQ(mgr_->Requests().Count(), 0u);
    if (c.logout) {
      EXPECT_EQ(ClientSocket->QueuedCount(), 0u) << "nothing of the user goes out any more";
    }
  }
}

// A login reply handled while the user logs out logs nobody in: no state
// change, no pop-up or window queue asked, no reconnection after a close.
TEST_F(ClientTest, ALoginReplyAfterTheLogoutLogsNobodyIn) {
  std::atomic<bool> loginArrived{false};
  ScriptedServer server([&](int n, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "300303") {
      loginArrived = true;
      return {};
    }
    return Cooperative(n, request, reply);
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoginSent));
  // The logout empties the send queue: it must come once the login is out.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loginArrived.load(); }, 10000));
  mgr_->Disconnect();
  mgr_->LoginResult(true, "");
  mgr_->InitResult(true, "");
  EXPECT_EQ(mgr_->State(), TvxClientMgr::stIdle);
  QTest::qWait(300);
  EXPECT_EQ(posted_, std::vector<win::UINT>{});
  EXPECT_EQ(server.Connections(), 1) << "no reconnection after a logout";
  // A module request after the logout fails at once, without a box.
  TvxClientQuery query(mgr_->CommWnd());
  query.SQL().SetText("select 1");
  EXPECT_THROW(query.Open(false, 60), sys::Exception);
  int32_t ok = -1;
  char buffer[16] = {};
  TvxCommText text{buffer, sizeof buffer, 0};
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETCLASSLIST, reinterpret_cast<win::WPARAM>(&ok),
                   reinterpret_cast<win::LPARAM>(&text));
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(boxes_, std::vector<std::string>{});
  EXPECT_EQ(server.Operations(), (std::vector<std::string>{"500101", "300303"}));
}

// Synchronous requests: a late reply of an abandoned wait does not complete a
// newer request; a drop ends the wait with the disconnect text.
TEST_F(ClientTest, SynchronousRepliesCountOnlyForTheirOwnRequest) {
  std::atomic<bool> holdClassList{true};
  std::string classListId;
  ScriptedServer server([&](int c, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "300407") {
      classListId = request.ClientId;
      return {};
    }
    if (request.Operate == "300411") {
      reply.ItemElement = "<vxerp_item mydataset='mine'/>\r\n";
      return Answer(reply);
    }
    if (request.Operate == "300409")
      return {false, true};
    return Cooperative(c, request, reply);
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  // The first wait is cancelled (Esc) while its reply is held back.
  QTimer::singleShot(300, [] { CancelWaitBox(); });
  char buffer[64] = {};
  TvxCommText text{buffer, sizeof buffer, 0};
  int32_t ok = -1;
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETCLASSLIST, reinterpret_cast<win::WPARAM>(&ok),
                   reinterpret_cast<win::LPARAM>(&text));
  EXPECT_EQ(ok, 0);
  // Its late reply arrives just before the next request's.
  server.Push([&](TXmlStream& late) {
    late.Operate = "300408";
    late.ClientId = classListId;
    late.SetValue("status", "s");
    late.ItemElement = "<vxerp_item classlist='stale'/>\r\n";
  });
  ok = -1;
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETMYDATASET, reinterpret_cast<win::WPARAM>(&ok),
                   reinterpret_cast<win::LPARAM>(&text));
  EXPECT_EQ(ok, 1);
  EXPECT_STREQ(buffer, "mine");
  EXPECT_EQ(text.Length, 4u);
  // The connection drops while 300409 waits.
  ok = -1;
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETCLASSFIELDS, reinterpret_cast<win::WPARAM>(&ok),
                   reinterpret_cast<win::LPARAM>(&text));
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(boxes_.back(), std::string("提示: ") + TvxClientMgr::kDisconnectedText);
  const auto record = server.Record();
  EXPECT_EQ(record[2].ClientId, std::to_string(mgr_->CommWnd()) + ",1");
}

TEST_F(ClientTest, TextsLongerThanTheCallersBufferAreCutAndTheirLengthReported) {
  ScriptedServer server([&](int c, const TXmlStream& request, TXmlStream& reply) -> ScriptedServer::Action {
    if (request.Operate == "300407") {
      reply.ItemElement = "<vxerp_item classlist='0123456789'/>\r\n";
      return Answer(reply);
    }
    if (request.Operate == "300419") {
      TvxStringMatrix matrix;
      TvxStringMap& book = matrix.Add();
      book.Items()["id"] = "7";
      book.Items()["name"] = "账套七";
      matrix.SaveToStream(reply.MasterStream);
      return Answer(reply);
    }
    return Cooperative(c, request, reply);
  });
  Credentials();
  Connect(server);
  ASSERT_TRUE(WaitState(TvxClientMgr::stLoggedIn));
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  TvxCommText text{small, sizeof small, 0};
  int32_t ok = 0;
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETCLASSLIST, reinterpret_cast<win::WPARAM>(&ok),
                   reinterpret_cast<win::LPARAM>(&text));
  EXPECT_EQ(ok, 1);
  EXPECT_STREQ(small, "0123");
  EXPECT_EQ(text.Length, 10u);
  char books[6] = {};
  int32_t size = sizeof books;
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETACCBOOKS, reinterpret_cast<win::WPARAM>(&size),
                   reinterpret_cast<win::LPARAM>(books));
  EXPECT_EQ(size, 6);
  const std::vector<char> whole = mgr_->AccBooksBytes();
  ASSERT_GT(whole.size(), 6u);
  EXPECT_EQ(std::string(books, 6), std::string(whole.data(), 6));
}

// Module libraries live in this process: the communication window answers
// the login text in a sized buffer, and nothing to another process.
TEST_F(ClientTest, LoginTextGoesIntoTheCallersBuffer) {
  Credentials();
  const std::string whole = hosted_->Info().Snapshot().SaveToText();
  std::vector<char> buffer(16, 'x');
  const win::LRESULT length = win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETLOGINFO, buffer.size(),
                                               reinterpret_cast<win::LPARAM>(buffer.data()));
  EXPECT_EQ(length, static_cast<win::LRESULT>(whole.size()));
  EXPECT_EQ(std::string(buffer.data()), whole.substr(0, 15));
  EXPECT_EQ(GetLogInfoText(), whole);
}

} // namespace
