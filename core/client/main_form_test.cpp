// The main window hosted in the test process, the test's own window standing
// for the browser control's.
#include "core/client/main_form.h"

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/client/client_mgr.h"
#include "core/client/client_test_support.h"
#include "core/client/host_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/client/msg_hint.h"
#include "core/runtime/compress.h"
#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/test_folder.h"
#include "platform/data/record_set.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"
#include "platform/win/process.h"
#include "platform/win/window.h"

namespace fs = std::filesystem;

namespace {

TEST(MainFormCommandLine, SwitchesAreReadWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> args;
    win::HWND control;
    bool hidden;
  };
  const std::vector<Case> cases = {
      {{"-h4711"}, 4711, false},
      {{"-Habc"}, 0, false},
      {{}, 0, false},
      {{"-N"}, 0, true},
      {{"-NKwBSCore.exe", "-H12", "-C"}, 12, true},
      {{"-H-5"}, 0, false},
      {{"-X1", "H5", "-"}, 0, false},
  };
  for (const Case& c : cases) {
    const auto line = TfrmMain::ParseCommandLine(c.args);
    EXPECT_EQ(line.ControlWnd, c.control) << ::testing::PrintToString(c.args);
    EXPECT_EQ(line.Hidden, c.hidden) << ::testing::PrintToString(c.args);
  }
}

// Hosts one TfrmMain per test in a temporary user root, with a message window of this process as
// the control; the sender check compares process ids, so messages sent from the test count as the
// control's.
class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    vcl::EnsureApplication();
    // A queued window request asks whether the core is ready, which answers
    // "not connected" in a box while no server is set.
    previousBox_ = vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });
    control_ = win::CreateMessageWindow("MainFormTestControl", "", [this](win::HWND h, win::UINT m, win::WPARAM w,
                                                                          win::LPARAM l) {
      // Records only the two messages the core posts to the control, each with its wparam.
      if (m == win::WM_CORE_READY || m == win::WM_CORE_ACTIVATE)
        received_.push_back({m, w});
      return win::DefWindowProc(h, m, w, l);
    });
  }
  void TearDown() override {
    // The form goes first, so its shutdown runs while the control window and the box handler still
    // exist.
    form_.reset();
    win::DestroyWindow(control_);
    vcl::SetMessageBoxHandler(previousBox_);
  }
  void Start(TfrmMain::Settings settings = {}) {
    form_ = std::make_unique<TfrmMain>(std::vector<std::string>{"-H" + std::to_string(control_), "-N", "-C"},
                                       settings);
  }
  // SendMessage returns only after WMCopyData has run, so the next line can check the form's
  // state; the text has no terminating zero, and cbData gives its length.
  void Send(win::WPARAM kind, const std::string& text) {
    win::COPYDATASTRUCT data{0, static_cast<win::DWORD>(text.size()), text.data()};
    win::SendMessage(form_->Handle(), win::WM_COPYDATA, kind, reinterpret_cast<win::LPARAM>(&data));
  }

  sys::testing_support::TestFolder folder_;
  // Points the user root at folder_ for the fixture's lifetime, so the work folders are made
  // inside it.
  sys::ScopedUserRoot root_{folder_.path()};
  win::HWND control_ = 0;
  vcl::MessageBoxHandler previousBox_;
  std::vector<std::pair<win::UINT, win::WPARAM>> received_;
  std::unique_ptr<TfrmMain> form_;
};

TEST_F(MainFormTest, AnnouncesItselfToTheControlInItsOwnWorkFolder) {
  Start();
  // The constructor posts WM_CORE_READY to itself; only when the loop delivers it does the form
  // post it on to the control, with its own handle as wparam.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !received_.empty(); }));
  EXPECT_EQ(received_[0], std::make_pair(win::WM_CORE_READY, form_->Handle()));
  EXPECT_EQ(form_->WorkDir(), folder_.path() / std::to_string(form_->Handle()));
  EXPECT_TRUE(fs::is_directory(form_->WorkDir()));
  EXPECT_EQ(win::GetClassName(form_->Handle()), "KwBSCore.exe");
  EXPECT_FALSE(win::GetWindowText(form_->Handle()).empty());
  EXPECT_TRUE(LogInfo->Snapshot().IsBSClient);
}

// Texts are taken in the order the control replays them: servers, settings,
// credentials; each only once, the servers only before the settings.
TEST_F(MainFormTest, CopyDataTextsAreAcceptedOnlyInTheirOrder) {
  Start();
  // Refused, because credentials need the settings first.
  Send(win::cdLogin, "zhang\r\npw\r\n7");
  EXPECT_FALSE(form_->LoginReceived()) << "credentials before the settings";
  Send(win::cdAddHost, "127.0.0.1\r\nx\r\nftp\r\ny");
  Send(win::cdInit, "127.0.0.1\r\n1\r\n5150\r\n21");
  EXPECT_FALSE(form_->InitReceived()) << "four lines";
  // Accepted with six lines; the fifth, /bs, becomes the postfix of EmbedBsUrl.
  Send(win::cdInit, "127.0.0.1\r\nx\r\ny\r\nz\r\n/bs\r\nextra");
  EXPECT_TRUE(form_->InitReceived());
  const TLogInfo info = LogInfo->Snapshot();
  EXPECT_EQ(info.FtpHost, "127.0.0.1") << "same-host flag not a number reads as 1";
  EXPECT_EQ(info.FtpPort, 21);
  EXPECT_EQ(info.EmbedBsUrl, "http://127.0.0.1/bs");
  std::string host;
  uint16_t port = 0;
  ASSERT_TRUE(HostMgr->NextHost(host, port));
  EXPECT_EQ(port, 5150);
  // Settings have already been received, so these are dropped and the first server stays at the
  // head of the list.
  Send(win::cdInit, "10.9.9.9\r\n0\r\n1\r\n2\r\n3");
  ASSERT_TRUE(HostMgr->NextHost(host, port));
  EXPECT_EQ(host, "127.0.0.1") << "a second cdInit is ignored";
  // Refused for the TAB; the record's text form uses TAB to separate its columns.
  Send(win::cdLogin, "zh\tang\r\npw\r\n7");
  EXPECT_FALSE(form_->LoginReceived()) << "a TAB in a field";
  Send(win::cdLogin, "zhang\r\npw");
  EXPECT_FALSE(form_->LoginReceived()) << "two lines";
  // Three lines with a trailing CR LF are accepted, and the login starts.
  Send(win::cdLogin, "zhang\r\npw\r\n7\r\n");
  EXPECT_TRUE(form_->LoginReceived());
  EXPECT_EQ(LogInfo->Snapshot().LogonCode, "zhang");
  Send(win::cdLogin, "li\r\npw\r\n8");
  EXPECT_EQ(LogInfo->Snapshot().LogonCode, "zhang") << "credentials only once";
}

// Duplicates are dropped; a different parameter or modal flag makes a new entry; a non-numeric
// flag, a zero, negative or non-numeric code, or only three lines are refused. The last case,
// split by LF, LF and CR, reads as code 1002 with an empty parameter and both flags set.
TEST_F(MainFormTest, ShowRequestsQueueOnceForEachCodeParameterAndFlags) {
  Start();
  struct Case {
    const char* text;
    size_t queued;
  };
  const Case cases[] = {
      {"1001\r\na\r\n0\r\n0", 1},  {"1001\r\na\r\n0\r\n0", 1},  {"1001\r\nb\r\n0\r\n0", 2},
      {"1001\r\na\r\n1\r\n0", 3},  {"1001\r\na\r\nx\r\n0", 3},  {"0\r\na\r\n0\r\n0", 3},
      {"-2\r\na\r\n0\r\n0", 3},    {"abc\r\na\r\n0\r\n0", 3}, {"1002\r\na\r\n0", 3},
      {"1002\n\n1\r2", 4},
  };
  // The WM_CORE_OPENNEXT that each accepted request posts opens nothing while the core is not
  // ready, so the entries stay queued.
  for (const Case& c : cases) {
    Send(win::cdShowForm, c.text);
    EXPECT_EQ(form_->ShowQueue().Size(), c.queued) << c.text;
  }
  const auto& last = form_->ShowQueue().Back();
  EXPECT_EQ(last.ModuleCode, 1002);
  EXPECT_EQ(last.Param, "");
  EXPECT_TRUE(last.Modal);
  EXPECT_TRUE(last.Edit);
  // Logout clears the queue and disconnects; the message is posted, so the loop must run before
  // the queue empties.
  win::PostMessage(form_->Handle(), win::WM_CORE_LOGOUT, 0, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form_->ShowQueue().Empty(); }));
  EXPECT_EQ(ClientMgr->State(), TvxClientMgr::stIdle);
}

// The pop-up lives with the main window and reads its setting from the
// root's Param.ini; a logout stops its memo check.
TEST_F(MainFormTest, ThePopUpLivesWithTheMainWindow) {
  sys::WriteFileAtomic(folder_.path() / "Param.ini", "[MsgHint]\r\nShow=0\r\n");
  Start();
  ASSERT_NE(MsgHint, nullptr);
  EXPECT_FALSE(MsgHint->DoNotRemind());
  // LoggedIn starts the memo timer, and the logout's LoggedOut is expected to stop it.
  MsgHint->LoggedIn();
  ASSERT_TRUE(MsgHint->MemoTimer->Enabled());
  win::PostMessage(form_->Handle(), win::WM_CORE_LOGOUT, 0, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !MsgHint->MemoTimer->Enabled(); }));
  form_.reset();
  EXPECT_EQ(MsgHint, nullptr);
}

// The pop-up's fetch after the login waits for a reply that never comes.
// The control's logout ends that wait at once, and so does its close, which
// then has the core quit; neither shows the user a failure.
TEST_F(MainFormTest, ALogoutOrACloseEndsThePopUpsWaitingFetchSilently) {
  for (const win::UINT message : {win::WM_CORE_LOGOUT, win::WM_CLOSE}) {
    SCOPED_TRACE(message);
    // Each pass rebuilds the fixture, so the second message meets a fresh core, control window and
    // global pointers.
    TearDown();
    SetUp();
    // No module files; a login with an empty catalogue; the fetch never answered.
    clienttest::ScriptedServer server([](int, const TXmlStream& request, TXmlStream& reply) {
      if (request.Operate == "500101") {
        reply.SetValue("status", "f");
      } else if (request.Operate == "300303") {
        reply.SetValue("status", "s");
        data::RecordSet catalogue;
        catalogue.CreateDataSet({{"moduleCode", "int"}, {"windowCode", "int"}, {"bsModule", "int"}, {"moduleCaption"},
                                 {"libName"}, {"moduleRight"}, {"classCode"}, {"defFunc"}, {"defRight"}});
        const std::string payload = MakeCompressedPayload(catalogue.SaveToString());
        reply.MasterStream.Write(payload.data(), static_cast<std::int64_t>(payload.size()));
      } else {
        return clienttest::ScriptedServer::Action{};
      }
      return clienttest::ScriptedServer::Action{true, false};
    });
    std::vector<std::string> shown;  // the failures that would reach the user
    // EAbort is treated as silent; any other exception that reaches the dispatcher would be shown
    // to the user, so it is collected here.
    const auto previousHandler = win::SetDispatchExceptionHandler([&](std::exception_ptr error) {
      try {
        std::rethrow_exception(error);
      } catch (const sys::EAbort&) {
      } catch (const std::exception& e) {
        shown.push_back(e.what());
      }
    });
    Start();
    bool quit = false;
    form_->OnQuit = [&] { quit = true; };
    Send(win::cdInit, "127.0.0.1\r\n1\r\n" + std::to_string(server.Port()) + "\r\n21\r\n/bs");
    Send(win::cdLogin, "zhang\r\npw\r\n7");
    // Sent from inside the fetch's wait: the wait below ends only once the
    // fetch has given up and its handler has returned.
    bool sent = false;
    QTimer end;
    QObject::connect(&end, &QTimer::timeout, [&] {
      if (!server.WaitFor([](auto& r) { return !r.empty() && r.back().Operate == "103101"; }, 0))
        return;
      end.stop();
      win::SendMessage(form_->Handle(), message, 0, 0);
      sent = true;
    });
    end.start(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sent; }, 30000)) << ::testing::PrintToString(server.Operations());
    // Neither path shows a failure, and the pop-up stays hidden; a close only quits and leaves the
    // client logged in, while a logout returns it to idle.
    EXPECT_EQ(shown, std::vector<std::string>{});
    EXPECT_FALSE(MsgHint->Visible());
    EXPECT_EQ(quit, message == win::WM_CLOSE);
    EXPECT_EQ(ClientMgr->State(), message == win::WM_CLOSE ? TvxClientMgr::stLoggedIn : TvxClientMgr::stIdle);
    win::SetDispatchExceptionHandler(previousHandler);
  }
}

TEST_F(MainFormTest, EscapeFromTheControlSetsTheCancelFlag) {
  Start();
  // Posted from this process, which owns the control window, so the sender check passes and
  // WMCoreEscape sets the flag.
  win::PostMessage(form_->Handle(), win::WM_CORE_ESCAPE, 0, 0);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ClientMgr->Cancel.load(); }));
}

// Esc in any window of the GUI thread, pressed or released, sets the cancel flag.
TEST_F(MainFormTest, EscapeInAnyWindowSetsTheCancelFlag) {
  Start();
  QWidget window;
  window.show();
  QTest::keyPress(&window, Qt::Key_Escape);
  // exchange(false) reads and clears the flag, so the release is checked on its own.
  EXPECT_TRUE(ClientMgr->Cancel.exchange(false));
  QTest::keyRelease(&window, Qt::Key_Escape);
  EXPECT_TRUE(ClientMgr->Cancel.exchange(false));
  QTest::keyClick(&window, Qt::Key_A);
  EXPECT_FALSE(ClientMgr->Cancel.load());
}

TEST_F(MainFormTest, TheCloseTimerEndsTheCoreWhenTheControlIsGone) {
  // With a 200 ms timer the control is alive for the first 500 ms, so nothing quits; once its
  // window is destroyed, the next tick finds it gone and calls OnQuit.
  Start({200});
  bool quit = false;
  form_->OnQuit = [&] { quit = true; };
  QTest::qWait(500);
  EXPECT_FALSE(quit);
  win::DestroyWindow(control_);
  EXPECT_TRUE(QTest::qWaitFor([&] { return quit; }, 5000));
}

// Folders of ended instances go at the next start, links inside them and
// in the root without what they point to; the folders of live windows, "csUpdate" and
// the files in the root stay.
TEST(MainFormWorkFolders, StaleFoldersAreRemovedWithoutFollowingLinks) {
  sys::testing_support::TestFolder folder;
  const fs::path root = folder.path() / "root";
  const fs::path outside = folder.path() / "outside";
  fs::create_directories(outside);
  sys::WriteFileAtomic(outside / "keep.txt", "precious");
  const win::HWND live = win::AllocateHWnd([](win::TMessage&) {});
  // live is a real window of this process, so its folder stays; dead is a handle value the test
  // expects no window to have.
  const win::HWND dead = (static_cast<win::HWND>(win::GetCurrentProcessId()) << 32) | 0x7fff0000u;
  for (const std::string& name : {std::string("abc"), std::string("0"), std::to_string(dead),
                                  std::to_string(live), std::string("csUpdate"), std::string("5")})
    fs::create_directories(root / name / "sub");
  // A link inside a stale folder: removing that folder must not reach into outside.
  fs::create_directory_symlink(outside, root / std::to_string(dead) / "link");
  fs::create_directory_symlink(outside, root / "77");
  sys::WriteFileAtomic(root / "history.data", "h\t1\r\n");
  sys::WriteFileAtomic(root / "Param.ini", "[MsgHint]\r\n");
  // self is 5, so folder 5 stays; abc is not a number and 0 is not above zero, so both are removed
  // along with dead and the root link 77.
  TfrmMain::CleanWorkDirectories(root, 5);
  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(root))
    left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{std::to_string(live), "csUpdate", "5", "history.data", "Param.ini"}));
  EXPECT_EQ(sys::ReadFileBytes(outside / "keep.txt"), "precious");
  win::DeallocateHWnd(live);
}

} // namespace
