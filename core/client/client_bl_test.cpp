// The reply dispatcher fed messages directly: each operation code reaches its
// handler, module replies go only to a recorded request of this process, and
// notices reach the GUI thread without holding the worker.
#include "core/client/client_bl.h"

#include <QTest>
#include <gtest/gtest.h>

#include "core/client/client_mgr.h"
#include "core/client/log_info.h"
#include "core/client/managers.h"
#include "core/runtime/module_side.h"
#include "core/runtime/net_packet.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/vcl/forms.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace {

// The fakes have no fixture to write to, so they append to the list SetUp points this at; it is
// set only between SetUp and TearDown.
std::vector<std::string>* journal = nullptr;
void Note(std::string text) { journal->push_back(std::move(text)); }

// The catalogue load notes the master stream's size and names one file, plan.dll, which the login
// handler passes on to MarkNeeded; with fail set it throws instead.
struct FakeModules : TvxModuleMgr {
  bool fail = false;
  std::vector<std::string> LoadCatalogue(sys::TMemoryStream& master) override {
    if (fail)
      throw sys::Exception("bad stream");
    Note("catalogue " + std::to_string(master.Size()));
    return {"plan.dll"};
  }
  // Only code 11 is in the catalogue; its right text is sixteen characters, longer than the buffer
  // test's buffer.
  std::shared_ptr<const TvxModuleInfo> GetModule(int32_t code) override {
    if (code != 11)
      return nullptr;
    auto module = std::make_shared<TvxModuleInfo>();
    module->ModuleCode = 11;
    module->ModuleRight = "rights-of-eleven";
    return module;
  }
};

// Of the form manager's calls only SetSysParams is noted.
struct FakeForms : TvxClientFormMgr {
  void SetSysParams(const std::string& params) override { Note("sysparams " + params); }
  void CloseAll() override {}
  void OpenModule(const TvxModuleInfo&, const std::string&, bool, bool) override {}
  void OpenModuleByCode(int32_t, const std::string&, bool, bool) override {}
  void OpenModuleByWindow(int32_t, const std::string&) override {}
  void UnregisterForm(win::WPARAM) override {}
};

struct FakeFiles : TvxFileMgr {
  void MarkNeeded(const std::vector<std::string>& files) override { Note("needed " + files.at(0)); }
  void HandleFileList(bool ok, sys::TMemoryStream* list, TvxCompress&) override {
    Note(std::string("list ") + (ok ? "ok" : "failed") + (list ? " with stream" : ""));
  }
  void HandleBlock(const std::string& file, int32_t index, TvxCompress&, sys::TMemoryStream&, bool ok,
                   TvxCommUnit*) override {
    Note("block " + file + " " + std::to_string(index) + (ok ? " ok" : " failed"));
  }
  // Every call turns the message into a 500103 request and returns true, so a 500104 reply makes
  // Dispatch return true.
  bool NextBlockRequest(TXmlStream& message, TvxCommUnit*) override {
    message.Clear();
    message.Operate = "500103";
    return true;
  }
  void ConnectionClosed(TvxCommUnit*) override {}
  void StartAll() override {}
  void StopAll() override {}
  bool IsPending(const std::string&) override { return false; }
  TFileWait WaitForFile(const std::string&) override { return TFileWait::Present; }
};

class DispatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    journal = &log_;
    vcl::EnsureApplication();
    // Each box is noted by caption and text and answered with IDOK, so no box waits for a user.
    vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
      Note("box " + r.Caption + ": " + r.Text);
      return vcl::IDOK;
    });
    // This window plays the module: it decodes each WM_COPYDATA into a message and notes its code
    // and whether the sender passed was the communication window. Being a window of this process,
    // ids built from it pass IsOwnWindow.
    reply_ = win::AllocateHWnd([this](win::TMessage& m) {
      if (m.Msg == win::WM_COPYDATA) {
        const auto* data = reinterpret_cast<const win::COPYDATASTRUCT*>(m.LParam);
        sys::TMemoryStream stream;
        stream.WriteBuffer(data->lpData, data->cbData);
        stream.SetPosition(0);
        TXmlStream message;
        message.LoadFromStream(stream);
        Note("forward " + message.Operate + " from " + (m.WParam == mgr_->CommWnd() ? "comm" : "?"));
      }
    });
    LogInfo = &info_;
    pool_ = std::make_unique<TvxClientThreadPool>();
    mgr_ = std::make_unique<TvxClientMgr>(pool_.get(), &packets_, 0);
    ClientMgr = mgr_.get();
    ModuleMgr = &modules_;
    ClientFormMgr = &forms_;
    FileMgr = &files_;
  }
  // The globals are cleared before mgr_ is destroyed, so its destructor's Disconnect skips the
  // form fake; mgr_ goes before pool_, which its socket was built with.
  void TearDown() override {
    ModuleMgr = nullptr;
    ClientFormMgr = nullptr;
    FileMgr = nullptr;
    ClientMgr = nullptr;
    mgr_.reset();
    pool_.reset();
    LogInfo = nullptr;
    win::DeallocateHWnd(reply_);
    vcl::SetMessageBoxHandler(nullptr);
    journal = nullptr;
  }
  // The reply window's handle, a comma and n, the form WindowOf splits.
  std::string Id(int n) const { return std::to_string(reply_) + "," + std::to_string(n); }
  // Status "s" or "f" is what Succeeded reads; the returned pointer lets a call pass the message
  // straight to Dispatch.
  static TXmlStream* Message(TXmlStream& m, const std::string& op, const std::string& clientId = "",
                             bool ok = true) {
    m.Operate = op;
    m.ClientId = clientId;
    m.SetValue("status", ok ? "s" : "f");
    return &m;
  }

  std::vector<std::string> log_;
  sys::ScopedDebugCapture capture_;
  TLogInfoStore info_;
  TvxNetPacketAllocator packets_{2, 1 << 16};
  std::unique_ptr<TvxClientThreadPool> pool_;
  std::unique_ptr<TvxClientMgr> mgr_;
  FakeModules modules_;
  FakeForms forms_;
  FakeFiles files_;
  win::HWND reply_ = 0;
  TvxReplyHandler handler_;
};

// Module codes and 400100 are forwarded because each case's id is recorded; the synchronous codes
// find no waiting slot and note nothing; 300304 notes the parameters, the catalogue and the needed
// file.
TEST_F(DispatchTest, EachCodeReachesItsHandler) {
  struct Case {
    const char* op;
    std::vector<std::string> effects;
    bool next = false;
  };
  const std::vector<Case> cases = {
      {"100021", {"forward 100021 from comm"}}, {"100102", {"forward 100102 from comm"}},
      {"100202", {"forward 100202 from comm"}}, {"100302", {"forward 100302 from comm"}},
      {"100304", {"forward 100304 from comm"}}, {"101002", {"forward 101002 from comm"}},
      {"103102", {"forward 103102 from comm"}}, {"103402", {"forward 103402 from comm"}},
      {"400100", {"forward 400100 from comm"}},
      {"300304", {"sysparams p=1", "catalogue 3", "needed plan.dll"}},
      {"300418", {}},
      {"300402", {}}, {"300408", {}}, {"300410", {}}, {"300412", {}}, {"300414", {}}, {"300420", {}},
      {"400104", {}},
      {"500102", {"list ok with stream"}},
      {"500104", {"block a.dll 2 ok"}, true},
  };
  // Each case gets its own client id, so one case's Take cannot affect the next.
  int n = 0;
  for (const Case& c : cases) {
    log_.clear();
    TXmlStream m;
    Message(m, c.op, Id(++n));
    ASSERT_TRUE(mgr_->Requests().Record(Id(n)));
    m.SetValue("sysparams", "p=1");
    m.SetValue("filename", "a.dll");
    m.SetValue("blockindex", "2");
    // Three bytes give "catalogue 3" in the login case.
    m.MasterStream.WriteBuffer("abc", 3);
    EXPECT_EQ(handler_.Dispatch(m), c.next) << c.op;
    EXPECT_EQ(log_, c.effects) << c.op;
    if (c.next) {
      EXPECT_EQ(m.Operate, "500103");
    }
  }
  EXPECT_EQ(mgr_->State(), TvxClientMgr::stLoggedIn) << "300304 and 300418 reported the login";
  EXPECT_TRUE(capture_.Contains("late or unrequested reply 300408")) << "no synchronous request waited";
}

// Cases: recorded own window, forwarded; own window never recorded; a window of another process;
// window 0; and "abc", which WindowOf reads as 0.
TEST_F(DispatchTest, RepliesGoOnlyToARecordedUnansweredRequestOfThisProcess) {
  struct Case {
    std::string clientId;
    bool record;
    bool forwarded;
  };
  const win::HWND foreign = (static_cast<win::HWND>(1) << 32) | 5;  // process 1 owns no window of ours
  const std::vector<Case> cases = {
      {Id(1), true, true},
      {Id(2), false, false},
      {std::to_string(foreign) + ",3", true, false},
      {"0,4", true, false},
      {"abc", true, false},
  };
  for (const Case& c : cases) {
    log_.clear();
    if (c.record)
      mgr_->Requests().Record(c.clientId);
    TXmlStream m;
    handler_.Dispatch(*Message(m, "103102", c.clientId));
    EXPECT_EQ(!log_.empty(), c.forwarded) << c.clientId;
  }
  // Id(1) was taken by the first case, so nothing awaits this reply.
  log_.clear();
  TXmlStream again;
  handler_.Dispatch(*Message(again, "103102", Id(1)));
  EXPECT_TRUE(log_.empty()) << "a second reply to one request is dropped";
}

// With an empty client id 400100 is not forwarded and falls through to a box; empty text shows
// nothing, and type "x" reads as 0, giving the informational caption.
TEST_F(DispatchTest, ServerErrorsAndNoticesAreShownOnTheGuiThread) {
  struct Case {
    const char* op;
    const char* type;
    const char* text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"400100", "", "", ""},
      {"400100", "", "出错了", "box 错误提示: 出错了"},
      {"400104", "1", "停机维护", "box 系统警告: 停机维护"},
      {"400104", "3", "你好", "box 系统提示: 你好"},
      {"400104", "x", "你好", "box 系统提示: 你好"},
  };
  for (const Case& c : cases) {
    log_.clear();
    TXmlStream m;
    Message(m, c.op, "");
    m.SetValue("type", c.type);
    m.SetValue("msg", c.text);
    // GetItem reads the item element, so the error text is put there as an attribute.
    if (*c.text)
      m.ItemElement = std::string("<vxerp_item errormessage='") + c.text + "'/>\r\n";
    handler_.Dispatch(m);
    // The box is only queued; it appears once the GUI thread runs its events, which qWait lets
    // happen.
    EXPECT_TRUE(log_.empty()) << "the worker does not wait for the box";
    QTest::qWait(20);
    EXPECT_EQ(log_, c.shown.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.shown}) << c.text;
  }
}

// Eleven notices (more than the pool has workers) are queued at once; an
// identical one still showing is not queued again; the login that follows is
// handled without waiting for any box.
TEST_F(DispatchTest, OpenNoticesDelayNothing) {
  // Each box blocks in its handler until holding is cleared. The eleventh notice repeats the
  // first, still showing, so it is not queued: ten boxes. The login is dispatched while the boxes
  // are held.
  bool holding = true;
  int shown = 0;
  vcl::SetMessageBoxHandler([&](const vcl::MessageBoxRequest&) {
    ++shown;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !holding; }, 5000));
    return vcl::IDOK;
  });
  for (int i = 0; i < 11; ++i) {
    TXmlStream m;
    Message(m, "400104");
    m.SetValue("msg", "通知" + std::to_string(i % 10));
    handler_.Dispatch(m);
  }
  TXmlStream login;
  handler_.Dispatch(*Message(login, "300304"));
  EXPECT_EQ(mgr_->State(), TvxClientMgr::stLoggedIn);
  holding = false;
  QTest::qWait(50);
  EXPECT_EQ(shown, 10);
}

TEST_F(DispatchTest, AnUnreadableCatalogueFailsTheLoginWithItsReason) {
  // The thrown text follows the catalogue-error prefix in the login error.
  modules_.fail = true;
  TXmlStream m;
  handler_.Dispatch(*Message(m, "300304"));
  EXPECT_EQ(mgr_->State(), TvxClientMgr::stLoginFailed);
  EXPECT_EQ(mgr_->LoginError(), "读取模块目录出错:bad stream");
}

TEST_F(DispatchTest, LoginReplyValuesCannotShiftTheLoginText) {
  TXmlStream m;
  Message(m, "300304");
  // The tab must come back as a space; "3" replaces the default level of 10, and "1" is nonzero,
  // so it marks a system user.
  m.SetValue("login_username", "a\tb");
  m.SetValue("login_prjlevel", "3");
  m.SetValue("login_systemer", "1");
  handler_.Dispatch(m);
  const TLogInfo info = info_.Snapshot();
  EXPECT_EQ(info.UserName, "a b");
  EXPECT_EQ(info.ProjectLevel, 3);
  EXPECT_TRUE(info.IsSystemer);
}

TEST_F(DispatchTest, UnknownAndNonNumericCodesAreIgnored) {
  // "abc" and "" read as 0, like "0", and 999999 matches no case; all return false and note
  // nothing.
  for (const char* op : {"0", "abc", "999999", ""}) {
    TXmlStream m;
    EXPECT_FALSE(handler_.Dispatch(*Message(m, op)));
  }
  EXPECT_TRUE(log_.empty());
}

// The catalogue's texts through the sized buffer of 1226-1228.
TEST_F(DispatchTest, ModuleRightGoesIntoTheCallersBuffer) {
  // An eight-byte buffer takes seven characters, "rights-", and a zero byte, while Length reports
  // the full sixteen and code becomes 1 for a found module.
  char small[8] = "xxxxxxx";
  TvxCommText text{small, sizeof small, 0};
  int32_t code = 11;
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETMODULERIGHT, reinterpret_cast<win::WPARAM>(&code),
                   reinterpret_cast<win::LPARAM>(&text));
  EXPECT_EQ(code, 1);
  EXPECT_STREQ(small, "rights-");
  EXPECT_EQ(text.Length, 16u);
  // Code 12 is not in the catalogue, so code becomes 0 and no text is copied.
  code = 12;
  text.Length = 0;
  win::SendMessage(mgr_->CommWnd(), win::WM_CLIENTCOMM_GETMODULERIGHT, reinterpret_cast<win::WPARAM>(&code),
                   reinterpret_cast<win::LPARAM>(&text));
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(small, "rights-") << "a module not in the catalogue leaves the buffer as it was";
}

} // namespace
