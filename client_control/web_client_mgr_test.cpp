/*
 * Tests the manager against a test core program whose record of starts, windows, copy-data texts,
 * posts, raises and closes is read back as lines through core_.Lines(). The fixture swaps in a
 * message-box handler that records each box and answers OK, restoring the previous handler
 * afterwards, and builds options that point at the core folder with short, fixed restart back-off.
 * The tests cover stored texts replayed to each new core, held requests, restarts after SIGKILL,
 * refused arguments, READY and ACTIVATE from the wrong process, send timeouts, a missing core file
 * and the manager's end; the last two tests check FindCoreFile and GetModuleDir alone.
 */
#include "client_control/web_client_mgr.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "client_control/control_test_support.h"
#include "client_control/core_texts.h"
#include "platform/base/debug_output.h"
#include "platform/base/text.h"
#include "platform/vcl/forms.h"
#include "platform/win/window.h"

namespace {

using namespace control_test;
using namespace std::chrono_literals;

// Registering at static initialization makes gtest set the environment up before any test; the
// pointer only forces the registration.
const auto* const runtimeFolder = ::testing::AddGlobalTestEnvironment(new win::test::PrivateRuntimeFolder);

// rfind(prefix, 0) == 0 is a starts-with test, so this drops every line that begins with prefix.
std::vector<std::string> Without(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> kept;
  for (const auto& line : lines)
    if (line.rfind(prefix, 0) != 0)
      kept.push_back(line);
  return kept;
}

// The record from the n-th (1-based) "start" line on, without that line.
std::vector<std::string> AfterStart(const std::vector<std::string>& lines, int n) {
  std::vector<std::string> tail;
  int starts = 0;
  for (const auto& line : lines) {
    if (line.rfind("start ", 0) == 0) {
      ++starts;
      continue;
    }
    // "window " lines are dropped too, because they carry a handle that changes with each start;
    // for n = 2 the result is the lines between the second and third start.
    if (starts == n && line.rfind("window ", 0) != 0)
      tail.push_back(line);
  }
  return tail;
}

class WebClientMgrTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Answers OK without showing anything, so a constructor that fails to find the core does not
    // block the test.
    previousBox_ = vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& box) {
      boxes_.push_back(box);
      return vcl::IDOK;
    });
  }
  void TearDown() override { vcl::SetMessageBoxHandler(previousBox_); }

  TvxWebClientOptions Options() const {
    TvxWebClientOptions options;
    options.coreFolders = {core_.path()};
    // Short back-off and a jitter fixed at 1.0 keep restarts quick and the same on every run.
    options.keeper.backoffBase = 20ms;
    options.keeper.backoffCap = 80ms;
    options.keeper.stopLimit = 5000ms;
    options.keeper.jitter = [] { return 1.0; };
    return options;
  }

  // Waits until the manager has taken the READY of a core other than before.
  bool WaitReady(const TvxWebClientMgr& mgr, win::HWND before = 0) {
    // Passing the old window lets a test wait for the core that replaces a killed one.
    return WaitUntil([&] { return mgr.CoreWnd() != 0 && mgr.CoreWnd() != before; });
  }

  CoreFolder core_;
  std::vector<vcl::MessageBoxRequest> boxes_;
  vcl::MessageBoxHandler previousBox_;
};

// Built by the same functions the manager uses, so these tests check order and routing, not the
// text format.
const std::string kHost = MakeAddHostText("10.0.0.2", 6000, "ftp.example", 21, "http://w/bs");
const std::string kInit = MakeInitText("erp.example", 1, 5150, 21, "/vessa");
const std::string kLogin = MakeLoginText("admin", "secret", "001");
const std::string kForm = MakeShowFormText(7, "中文", 1, 0);

// The two identical AddHost calls check that duplicates are kept and replayed twice.
void CallAll(TvxWebClientMgr& mgr) {
  mgr.AddHost("10.0.0.2", 6000, "ftp.example", 21, "http://w/bs");
  mgr.AddHost("10.0.0.2", 6000, "ftp.example", 21, "http://w/bs");
  mgr.Init("erp.example", 1, 5150, 21, "/vessa");
  mgr.Login("admin", "secret", "001");
}

TEST_F(WebClientMgrTest, CallsBeforeReadyAreReplayedInOrderAndHeldRequestsFollowOnce) {
  TvxWebClientMgr mgr(Options());
  ASSERT_NE(mgr.AppHandler(), nullptr);
  CallAll(mgr);
  mgr.ShowForm(7, "中文", 1, 0);
  mgr.ShowIM();
  // No READY has been taken yet, so every text so far was only stored and ShowForm and ShowIM were
  // held.
  EXPECT_EQ(mgr.CoreWnd(), 0u);  // nothing could reach a core yet
  // The ShowIM post is the last thing replayed, so its line means the whole replay has reached the
  // core.
  ASSERT_TRUE(WaitUntil([&] { return !Only(core_.Lines(), "post").empty(); }));
  const auto lines = core_.Lines();
  ASSERT_GE(lines.size(), 2u);
  // Checks the command line the handler built, including the -H argument that names the manager's
  // message window.
  EXPECT_EQ(lines[0], "start " + std::to_string(mgr.AppHandler()->ProcessId()) + " -H" +
                          std::to_string(mgr.MsgWnd()) + " -NKwBSCore.exe -C");
  EXPECT_EQ(lines[1], "window " + std::to_string(mgr.CoreWnd()));
  // Stored texts come first, in the order hosts, init, login, then the held form and ShowIM; raise
  // lines are removed because their place in the record can vary.
  EXPECT_EQ(Without(AfterStart(lines, 1), "raised"),
            (std::vector<std::string>{CopyLine(2, kHost), CopyLine(2, kHost), CopyLine(0, kInit), CopyLine(1, kLogin),
                                      CopyLine(3, kForm), "post 1126 1"}));
  // The form's parameter reaches the core in GBK form, not as the UTF-8 it was passed in.
  EXPECT_EQ(CopyLine(3, kForm), "copydata 3 370d0a" + Hex(sys::ToGbk("中文")) + "0d0a310d0a300d0a");
  // The core answers the form with ACTIVATE naming its window, which the
  // control has it raise.
  ASSERT_TRUE(WaitUntil([&] { return !Only(core_.Lines(), "raised").empty(); }));
  EXPECT_EQ(Only(core_.Lines(), "raised"), std::vector<std::string>{"raised " + std::to_string(mgr.CoreWnd())});
}

TEST_F(WebClientMgrTest, CallsAfterReadyGoAtOnceAsTextsOrPosts) {
  TvxWebClientMgr mgr(Options());
  ASSERT_TRUE(WaitReady(mgr));
  struct Case {
    std::function<void()> call;
    std::string line;
  };
  const Case cases[] = {
      {[&] { mgr.Init("erp.example", 1, 5150, 21, "/vessa"); }, CopyLine(0, kInit)},
      {[&] { mgr.AddHost("10.0.0.2", 6000, "ftp.example", 21, "http://w/bs"); }, CopyLine(2, kHost)},
      {[&] { mgr.Login("admin", "secret", "001"); }, CopyLine(1, kLogin)},
      {[&] { mgr.ShowForm(7, "中文", 1, 0); }, CopyLine(3, kForm)},
      {[&] { mgr.ShowIM(); }, "post 1126 1"},
      {[&] { mgr.OnEscape(); }, "post 1130 0"},
      {[&] { mgr.Logout(); }, "post 1125 0"},
  };
  for (const auto& c : cases) {
    // Each call after READY must add exactly one record line; raise lines are left out because a
    // form makes the core ask for one.
    const std::size_t before = Without(core_.Lines(), "raised").size();
    c.call();
    ASSERT_TRUE(WaitUntil([&] { return Without(core_.Lines(), "raised").size() == before + 1; })) << c.line;
    EXPECT_EQ(Without(core_.Lines(), "raised").back(), c.line);
  }
}

TEST_F(WebClientMgrTest, AKilledCoreComesBackLoggedInAndAfterALogoutStaysLoggedOut) {
  TvxWebClientMgr mgr(Options());
  int restarts = 0;
  mgr.AppHandler()->OnRestart = [&](TvxAppHandler*) { ++restarts; };
  ASSERT_TRUE(WaitReady(mgr));
  CallAll(mgr);
  mgr.ShowForm(7, "中文", 1, 0);

  win::HWND first = mgr.CoreWnd();
  ASSERT_EQ(::kill(static_cast<pid_t>(mgr.AppHandler()->ProcessId()), SIGKILL), 0);
  ASSERT_TRUE(WaitReady(mgr, first));
  // OnRestart counts each restart by the handler.
  EXPECT_EQ(restarts, 1);
  // The replay after the kill has hosts, init and login but no form: the form went to the first
  // core and was never held.
  EXPECT_EQ(AfterStart(core_.Lines(), 2), (std::vector<std::string>{CopyLine(2, kHost), CopyLine(2, kHost),
                                                                     CopyLine(0, kInit), CopyLine(1, kLogin)}));

  mgr.Logout();
  const win::HWND second = mgr.CoreWnd();
  ASSERT_EQ(::kill(static_cast<pid_t>(mgr.AppHandler()->ProcessId()), SIGKILL), 0);
  ASSERT_TRUE(WaitReady(mgr, second));
  EXPECT_EQ(restarts, 2);
  // After the logout the third core gets no login text.
  EXPECT_EQ(AfterStart(core_.Lines(), 3),
            (std::vector<std::string>{CopyLine(2, kHost), CopyLine(2, kHost), CopyLine(0, kInit)}));
}

TEST_F(WebClientMgrTest, ARefusedCallNeitherStoresNorSends) {
  TvxWebClientMgr mgr(Options());
  ASSERT_TRUE(WaitReady(mgr));
  mgr.Login("admin", "secret", "001");
  const auto before = core_.Lines();
  // Each refused call must throw before storing or sending; a CR LF in the password, a newline, a
  // character GBK cannot hold and an embedded zero byte are each refused.
  EXPECT_THROW(mgr.Login("admin", "new\r\nsecret", "001"), EKwBSArgument);
  EXPECT_THROW(mgr.Init("erp", 1, 1, 1, "a\nb"), EKwBSArgument);
  EXPECT_THROW(mgr.AddHost("가", 1, "", 1, ""), EKwBSArgument);
  EXPECT_THROW(mgr.ShowForm(7, std::string("a\0b", 3), 0, 0), EKwBSArgument);
  EXPECT_EQ(core_.Lines(), before);
  const win::HWND first = mgr.CoreWnd();
  ASSERT_EQ(::kill(static_cast<pid_t>(mgr.AppHandler()->ProcessId()), SIGKILL), 0);
  ASSERT_TRUE(WaitReady(mgr, first));
  // The new core gets only the login that was accepted before the refused calls.
  EXPECT_EQ(AfterStart(core_.Lines(), 2), std::vector<std::string>{CopyLine(1, kLogin)});
}

TEST_F(WebClientMgrTest, ReadyOrActivateNamingAnotherProcessesWindowGetsNothing) {
  TvxWebClientMgr mgr(Options());
  ASSERT_TRUE(WaitReady(mgr));
  CallAll(mgr);
  const win::HWND core = mgr.CoreWnd();

  sys::ScopedDebugCapture log;
  // Another program of the user, started by someone else, claims to be the core.
  const auto foreignRecord = core_.path() / "foreign.txt";
  win::PROCESS_INFORMATION foreign;
  // A second copy of the core binary writes its own record and posts READY to the manager, but its
  // process is not the one the handler started.
  ASSERT_TRUE(win::CreateProcess((core_.path() / "KwBSCore").string(), {"-H" + std::to_string(mgr.MsgWnd())},
                                 std::vector<std::string>{"KWBS_TEST_CORE_RECORD=" + foreignRecord.string(),
                                                          "XDG_RUNTIME_DIR=" + sys::GetEnvText("XDG_RUNTIME_DIR")},
                                 "", foreign));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("OnCoreReady() ignored"); }));
  const auto windowLine = Only(ReadRecord(foreignRecord), "window ");
  ASSERT_EQ(windowLine.size(), 1u);
  // substr(7) skips the "window " prefix to leave the handle number.
  const win::HWND foreignWnd = std::stoull(windowLine[0].substr(7));
  // A window of the control's own process is no core either; nor is the
  // core's window named by anyone but the core.
  const std::size_t copies = Only(core_.Lines(), "copydata").size();
  // Three more probes: the control's own window, the real core window posted by the test process,
  // and ACTIVATE naming the foreign window.
  win::PostMessage(mgr.MsgWnd(), win::WM_CORE_READY, mgr.MsgWnd(), 0);
  win::PostMessage(mgr.MsgWnd(), win::WM_CORE_READY, core, 0);
  win::PostMessage(mgr.MsgWnd(), win::WM_CORE_ACTIVATE, foreignWnd, 0);
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("ActivateWindow() ignored"); }));
  EXPECT_EQ(mgr.CoreWnd(), core);
  std::size_t ignoredReady = 0;
  for (const auto& line : log.Lines())
    ignoredReady += line.find("OnCoreReady() ignored") != std::string::npos;
  // One ignored READY from the foreign core plus the two posted here.
  EXPECT_EQ(ignoredReady, 3u);
  EXPECT_EQ(Only(core_.Lines(), "copydata").size(), copies);
  EXPECT_TRUE(Only(ReadRecord(foreignRecord), "copydata").empty());
  EXPECT_TRUE(Only(ReadRecord(foreignRecord), "raised").empty());
  // No log line may carry the password.
  for (const auto& line : log.Lines())
    EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  win::TerminateProcess(foreign.hProcess, 0);
  win::WaitForSingleObject(foreign.hProcess, win::INFINITE);
  win::CloseHandle(foreign.hProcess);
}

TEST_F(WebClientMgrTest, ACoreThatDoesNotAnswerInTimeIsLoggedAndTheCallGoesOn) {
  core_.SetMode("slow-copydata");
  // The core delays its answers by 1000 ms while the send limit is 100 ms, so Login times out but
  // returns.
  sys::SetEnvText("KWBS_TEST_CORE_DELAY", "1000");
  const win::UINT limit = win::GetCrossProcessTimeout();
  win::SetCrossProcessTimeout(100);
  {
    TvxWebClientMgr mgr(Options());
    ASSERT_TRUE(WaitReady(mgr));
    sys::ScopedDebugCapture log;
    mgr.Login("admin", "secret", "001");
    // 18 is the size of the login text the manager built; only kind and size appear in the log.
    EXPECT_TRUE(log.Contains("SendText() - cdLogin (18 bytes) not taken by the core: no answer within 100 ms"));
    for (const auto& line : log.Lines())
      EXPECT_EQ(line.find("secret"), std::string::npos) << line;
  }
  // Restored after the inner scope, so the manager is destroyed while the short limit still holds.
  win::SetCrossProcessTimeout(limit);
  sys::DeleteEnvText("KWBS_TEST_CORE_DELAY");
}

TEST_F(WebClientMgrTest, WithoutACoreFileTheBoxShowsOnceAndCallsDoNothing) {
  sys::testing_support::TestFolder empty;
  TvxWebClientOptions options = Options();
  options.coreFolders = {empty.path()};
  TvxWebClientMgr mgr(options);
  // One box, and no handler; the calls that follow must neither throw nor show another box.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].Text, "BS核心文件不存在!");
  EXPECT_EQ(boxes_[0].Caption, "Vessa增强工具提示");
  EXPECT_EQ(boxes_[0].Flags, vcl::MB_OK | vcl::MB_ICONWARNING);
  EXPECT_EQ(mgr.AppHandler(), nullptr);
  CallAll(mgr);
  mgr.ShowForm(1, "", 0, 0);
  mgr.ShowIM();
  mgr.Logout();
  mgr.OnEscape();
  EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(WebClientMgrTest, TheEndOfTheManagerClosesTheCore) {
  win::DWORD pid = 0;
  {
    TvxWebClientMgr mgr(Options());
    ASSERT_TRUE(WaitReady(mgr));
    pid = mgr.AppHandler()->ProcessId();
  }
  // Exactly one close reaches the core, and kill with signal 0 then fails because the process no
  // longer exists.
  EXPECT_EQ(Only(core_.Lines(), "close").size(), 1u);
  EXPECT_NE(::kill(static_cast<pid_t>(pid), 0), 0);
}

TEST(CoreSearch, TheCoreIsARegularExecutableNeitherGroupNorOthersMayWrite) {
  namespace fs = std::filesystem;
  sys::testing_support::TestFolder root;
  const auto make = [&](const std::string& folder, fs::perms perms) {
    fs::create_directories(root / folder);
    fs::copy_file(KW_TEST_CORE, root / folder / "KwBSCore");
    fs::permissions(root / folder / "KwBSCore", perms);
    return root / folder;
  };
  const auto good = make("good", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  const auto groupWritable = make("group", fs::perms::owner_all | fs::perms::group_all);
  const auto othersWritable = make("others", fs::perms::owner_all | fs::perms::others_write);
  const auto notExecutable = make("plain", fs::perms::owner_read | fs::perms::owner_write);
  // A directory named like the core fails the regular-file test.
  fs::create_directories(root / "dir" / "KwBSCore");
  const auto directory = root / "dir";
  const auto missing = root / "missing";
  struct Case {
    std::vector<fs::path> folders;
    std::string found;
  };
  const Case cases[] = {
      {{good}, (good / "KwBSCore").string()},
      {{missing, good}, (good / "KwBSCore").string()},
      {{groupWritable, othersWritable, notExecutable, directory}, ""},
      {{groupWritable, good}, (good / "KwBSCore").string()},
      {{fs::path("good")}, ""},  // relative: never the working folder
      {{}, ""},
  };
  const fs::path cwd = fs::current_path();
  // Working from root would make the relative "good" folder hold a valid core, so an empty result
  // proves the working folder is never used.
  fs::current_path(root.path());
  for (const auto& c : cases)
    EXPECT_EQ(TvxWebClientMgr::FindCoreFile(c.folders), c.found);
  fs::current_path(cwd);
}

TEST(CoreSearch, ModuleDirIsTheFolderOfTheCodeEndingWithASlash) {
  const std::string dir = GetModuleDir();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.back(), '/');
  // The test code is linked into the test executable itself, so its folder, with a trailing slash,
  // is the module folder.
  EXPECT_EQ(std::filesystem::path(dir), std::filesystem::canonical("/proc/self/exe").parent_path() / "");
}

} // namespace
