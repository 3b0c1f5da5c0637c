// KwBSCore as a process, driven by a stand-in for the browser control,
// against the dev server.
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/base/paths.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "tests/e2e/devserver_fixture.h"
#include "tests/support/fake_control.h"

namespace {

using namespace fakecontrol;

// Each test starts its own core process against a dev server that the test starts itself, except
// the start-up failure test, which needs no server.
class CoreTest : public devtest::DevServerTest {
protected:
  void SetUp() override {
    SharedRuntimeFolder();
    DevServerTest::SetUp();
  }
  // The cache lives under the test's folder, so each test begins with its own cache. Offscreen Qt
  // lets the core run without a display. The close timer defaults to 30 s; tests that watch the
  // core end on its own pass shorter times, such as 500 or 1000 ms.
  std::vector<std::string> CoreEnv(int closeTimerMs = 30000) const {
    return {"XDG_RUNTIME_DIR=" + SharedRuntimeFolder(), "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
            "KWBS_CLOSE_TIMER_MS=" + std::to_string(closeTimerMs), "QT_QPA_PLATFORM=offscreen"};
  }
  // Each call bumps cores_, so successive cores in one test log to core1.log, core2.log and so on.
  // Unlike a window wait, this returns right after the start; tests wait on log lines instead.
  // withControl false starts the core with no control window.
  std::unique_ptr<FakeControl> StartCore(Texts texts, int closeTimerMs = 30000, bool withControl = true) {
    auto control = std::make_unique<FakeControl>(std::move(texts));
    EXPECT_TRUE(control->StartCore(KW_CORE_PATH, CoreEnv(closeTimerMs), folder_ / ("core" + std::to_string(++cores_) + ".log"),
                                   withControl));
    return control;
  }
  // Builds an empty host list and an init text that names the server itself, flagged true, plus
  // the login. The wrong-password test overrides the default password.
  static Texts SameHost(const std::string& host, int port, const std::string& password = kPassword) {
    return {{}, InitText(host, true, port, 21, "/bs"), LoginText(kUser, password, "01")};
  }
  // Substring match over the log as it stands now; an empty log gives false.
  static bool HasLine(const FakeControl& control, const std::string& part) {
    for (const std::string& line : control.LogLines())
      if (line.find(part) != std::string::npos)
        return true;
    return false;
  }
  // Polls HasLine while Qt events run, giving up after ms (default 20 s).
  static bool WaitLine(const FakeControl& control, const std::string& part, int ms = 20000) {
    return QTest::qWaitFor([&] { return HasLine(control, part); }, ms);
  }
  // Operations on the main connection only, in the server's record order; lines of kind "file" are
  // dropped.
  std::vector<std::string> MainOps(const std::string& dir = "in") const {
    std::vector<std::string> ops;
    for (const QJsonObject& line : server_->Messages(dir))
      if (line.value("kind").toString() != "file")
        ops.push_back(line.value("op").toString().toStdString());
    return ops;
  }

  int cores_ = 0;
};

// The state line the core logs on reaching state 5.
constexpr const char* kLoggedIn = "-> 5 (logged in)";

// The core announces itself, the control replays its texts, the core fetches
// the file list and logs in; each state change is one line, no secret in any.
TEST_F(CoreTest, HandshakeReplayAndLogin) {
  StartServer();
  auto control = StartCore(SameHost(server_->Host(), server_->Port()));
  ASSERT_TRUE(WaitLine(*control, kLoggedIn));
  const auto received = control->Received();
  ASSERT_FALSE(received.empty());
  // The first message from the core is the ready notice, carrying the core's own window as its
  // parameter.
  EXPECT_EQ(received[0].first, win::WM_CORE_READY);
  EXPECT_EQ(received[0].second, control->CoreWindow());
  const std::vector<std::string> ops = MainOps();
  ASSERT_GE(ops.size(), 2u);
  // The file list request (500101) must come before the login (300303).
  EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 2), (std::vector<std::string>{"500101", "300303"}));
  std::vector<std::string> states;
  for (const std::string& line : control->LogLines()) {
    // Every log line is checked, so a password in any line fails the test.
    EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    if (line.find("TvxClientMgr: state") != std::string::npos)
      states.push_back(line.substr(line.find("->") + 3));
  }
  EXPECT_EQ(states, (std::vector<std::string>{"2 (initialised)", "4 (login sent)", "5 (logged in)"}));
  // The control closes the core: the normal shutdown.
  ASSERT_TRUE(control->Post(win::WM_CLOSE));
  EXPECT_EQ(control->WaitExit(5000), 0);
  EXPECT_TRUE(HasLine(*control, "ended"));
}

TEST_F(CoreTest, WithoutAControlTheCoreEndsAtTheCloseTimer) {
  StartServer();
  // With no control window, the core never gets the replayed texts. The 500 ms close timer ends it
  // quickly.
  auto control = StartCore(SameHost(server_->Host(), server_->Port()), 500, false);
  EXPECT_EQ(control->WaitExit(10000), 0);
  EXPECT_TRUE(HasLine(*control, "the control's window is gone"));
  EXPECT_TRUE(MainOps().empty()) << "nothing connects without the server settings";
}

TEST_F(CoreTest, TheCoreEndsOnceTheControlIsGone) {
  StartServer();
  auto control = StartCore(SameHost(server_->Host(), server_->Port()), 1000);
  ASSERT_TRUE(WaitLine(*control, kLoggedIn));
  // Destroying the control's window is what the core must notice. Its 1000 ms close timer keeps
  // the exit well inside the 30 s wait.
  win::DestroyWindow(control->Window());
  EXPECT_EQ(control->WaitExit(30000), 0);
  EXPECT_TRUE(HasLine(*control, "ended"));
}

TEST_F(CoreTest, AStartUpFailureEndsWithCodeOneAndALogLine) {
  auto control = std::make_unique<FakeControl>(Texts{});
  std::vector<std::string> env = CoreEnv();
  // A plain file stands where the cache folder should be, so the core cannot make its cache and
  // must fail at start-up.
  sys::WriteFileAtomic(folder_ / "not-a-folder", "x");
  // rfind(prefix, 0) == 0 is a starts-with test, so only the XDG_CACHE_HOME entry is replaced.
  for (std::string& entry : env)
    if (entry.rfind("XDG_CACHE_HOME=", 0) == 0)
      entry = "XDG_CACHE_HOME=" + (folder_ / "not-a-folder").string();
  ASSERT_TRUE(control->StartCore(KW_CORE_PATH, env, folder_ / "failed.log"));
  EXPECT_EQ(control->WaitExit(10000), 1);
  EXPECT_TRUE(HasLine(*control, "start-up failed"));
}

TEST_F(CoreTest, TerminateSignalEndsTheCoreByTheNormalShutdown) {
  StartServer();
  auto control = StartCore(SameHost(server_->Host(), server_->Port()));
  ASSERT_TRUE(WaitLine(*control, kLoggedIn));
  ::kill(control->CorePid(), SIGTERM);
  EXPECT_EQ(control->WaitExit(5000), 0);
  EXPECT_TRUE(HasLine(*control, "terminate signal"));
}

// The message fetch after the login is never answered: the signal ends its
// wait, and the core ends by the normal shutdown all the same.
TEST_F(CoreTest, TerminateSignalEndsTheCoreWhileTheMessageFetchWaits) {
  devtest::DevServerProcess::Options options;
  // The server never answers any 103101 request, so the message fetch after the login waits
  // forever.
  options.Faults = {R"({"kind": "drop-request", "op": "103101"})"};
  StartServer(options);
  auto control = StartCore(SameHost(server_->Host(), server_->Port()));
  // Waiting until the fetch has reached the server ensures the signal lands while the fetch waits,
  // not before it starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !server_->Messages("in", "103101").empty(); }, 20000));
  ::kill(control->CorePid(), SIGTERM);
  EXPECT_EQ(control->WaitExit(10000), 0);
  EXPECT_TRUE(HasLine(*control, "ended"));
}

// The pop-up's check for messages: after the login (the core's own 1126),
// for the server's notice of a new delivery, and for the control's ShowIM.
TEST_F(CoreTest, MessagesAreFetchedAfterLoginANoticeAndShowIM) {
  StartServer();
  // Counts only 103101 requests whose SQL mentions po00704. Each match adds 1 through the bool.
  const auto fetches = [this] {
    int n = 0;
    for (const QJsonObject& line : server_->Messages("in", "103101"))
      n += line.value("values").toObject().value("sqlstr").toString().contains("po00704");
    return n;
  };
  auto control = StartCore(SameHost(server_->Host(), server_->Port()));
  ASSERT_TRUE(WaitLine(*control, kLoggedIn));
  // Exact counts: one fetch per trigger, so the totals step 1, 2, 3.
  ASSERT_TRUE(QTest::qWaitFor([&] { return fetches() == 1; }, 20000)) << "no fetch after the login";
  ASSERT_TRUE(server_->Admin({{"cmd", "im"}, {"from", "li"}, {"to", kUser}, {"subject", "s"}, {"content", "c"}})
                  .value("ok")
                  .toBool());
  ASSERT_TRUE(QTest::qWaitFor([&] { return fetches() == 2; }, 20000)) << "no fetch for the notice";
  // Forced, with a message held: no box waits for the user.
  ASSERT_TRUE(control->Post(win::WM_CORE_SHOWIM, 1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fetches() == 3; }, 20000)) << "no fetch for ShowIM";
  ASSERT_TRUE(control->Post(win::WM_CLOSE));
  EXPECT_EQ(control->WaitExit(5000), 0);
}

// A refused server, then one that resets the connection, then one that
// answers; the next start tries the one that answered first.
TEST_F(CoreTest, FailoverOverRefusingResettingAndAnsweringServers) {
  devtest::DevServerProcess::Options options;
  // Two listeners on loopback aliases; index 0 is set to reset and index 1 to answer.
  options.Listen = {"127.0.0.2:0", "127.0.0.3:0"};
  StartServer(options);
  const QJsonObject reset = server_->Admin(
      {{"cmd", "fault"}, {"kind", "reset"}, {"op", "500101"}, {"count", 1}});
  ASSERT_TRUE(reset.value("ok").toBool());
  const uint16_t closedPort = server_->Port(0) == 1 ? 2 : 1;  // nobody listens on port 1 or 2
  Texts texts{{HostText("127.0.0.4", closedPort, "ftp4", 21, "u4"),
               HostText(server_->Host(0), server_->Port(0), "ftp2", 21, "u2"),
               HostText(server_->Host(1), server_->Port(1), "ftp3", 21, "u3")},
              InitText("127.0.0.9", false, 5150, 21, "/bs"),
              LoginText(kUser, kPassword, "01")};
  {
    auto control = StartCore(texts);
    ASSERT_TRUE(WaitLine(*control, kLoggedIn)) << ::testing::PrintToString(control->LogLines());
    EXPECT_TRUE(HasLine(*control, "(127.0.0.4:" + std::to_string(closedPort) + ")"));
    EXPECT_TRUE(HasLine(*control, "connected to " + server_->Host(1) + ":" + std::to_string(server_->Port(1))));
    control->Post(win::WM_CLOSE);
    EXPECT_EQ(control->WaitExit(5000), 0);
  }
  // Same texts again: the remembered host at index 1 should now be tried before the refused one.
  auto again = StartCore(texts);
  ASSERT_TRUE(WaitLine(*again, kLoggedIn));
  std::string first;
  // The first connect or connect-failure line shows which host the core tried first.
  for (const std::string& line : again->LogLines())
    if (line.find("TvxClientSocket: connected to") != std::string::npos ||
        line.find("TvxClientSocket::OnClientExecute() - Exception") != std::string::npos) {
      first = line;
      break;
    }
  EXPECT_NE(first.find("connected to " + server_->Host(1)), std::string::npos) << first;
}

// A logged-in core whose connection is reset logs in again with 300417 on
// the new connection, without a new file list.
TEST_F(CoreTest, AResetConnectionIsLoggedInAgain) {
  StartServer();
  auto control = StartCore(SameHost(server_->Host(), server_->Port()));
  ASSERT_TRUE(WaitLine(*control, kLoggedIn));
  // Resets the live connection once, after the login.
  ASSERT_TRUE(server_->Admin({{"cmd", "fault"}, {"kind", "reset"}, {"now", true}, {"count", 1}}).value("ok").toBool());
  // 300418 in the record marks the reply to the re-login.
  ASSERT_TRUE(server_->WaitFor([](const devtest::RecordLines& lines) {
    return std::any_of(lines.begin(), lines.end(),
                       [](const QJsonObject& l) { return l.value("op").toString() == "300418"; });
  }, std::chrono::seconds(20)));
  const std::vector<std::string> ops = MainOps();
  // Exactly one file list in total, so the reconnect fetched none, and exactly one re-login
  // (300417).
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "500101"), 1);
  EXPECT_EQ(std::count(ops.begin(), ops.end(), "300417"), 1);
}

// Only the control's process drives the core: a third process's texts and
// requests are ignored, the control's are taken.
TEST_F(CoreTest, AThirdProcessCannotDriveTheCore) {
  StartServer();
  // No texts from the control, so at first only the third process offers settings.
  auto control = StartCore({});
  ASSERT_TRUE(QTest::qWaitFor([&] { return control->CoreWindow() != 0; }, 20000));
  const std::string core = std::to_string(control->CoreWindow());
  // Runs the window sender against the core's window with the given message arguments and returns
  // its exit status. Status 0 only means the sender ran, not that the core took the message.
  auto third = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all{KW_WINDOW_SENDER, core};
    all.insert(all.end(), args.begin(), args.end());
    return devtest::RunProgram(all).Status;
  };
  EXPECT_EQ(third({"0", "0", InitText(server_->Host(), true, server_->Port(), 21, "/bs")}), 0);
  EXPECT_EQ(third({"1125", "0"}), 0);
  EXPECT_EQ(third({"1127", "0"}), 0);
  // The core logs the third process's messages by number and process, and here does not accept the
  // settings it sent.
  ASSERT_TRUE(WaitLine(*control, "message 74 from process"));
  EXPECT_TRUE(WaitLine(*control, "message 1125 from process"));
  EXPECT_FALSE(HasLine(*control, "server settings accepted"));
  // The same init text from the control is accepted, so the rejection came from the sender and not
  // from the text.
  control->SendText(win::cdInit, InitText(server_->Host(), true, server_->Port(), 21, "/bs"));
  EXPECT_TRUE(WaitLine(*control, "server settings accepted"));
}

TEST_F(CoreTest, AWrongPasswordLeavesTheLoginFailed) {
  StartServer();
  auto control = StartCore(SameHost(server_->Host(), server_->Port(), "wrong"));
  // State 6 is logged once the server refuses the password.
  EXPECT_TRUE(WaitLine(*control, "-> 6 (login failed)"));
}

} // namespace
