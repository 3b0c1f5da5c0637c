// Module windows in the test process: the sample module library opened
// through the module-window manager with a logged-in client manager, its
// forms registered, shown modeless or modal, chained through LastestWnd and
// closed on logout.
#include "core/client/module_windows.h"

#include <QJsonObject>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/client/client_mgr.h"
#include "core/client/client_test_support.h"
#include "core/client/log_info.h"
#include "core/client/modal_chain.h"
#include "core/runtime/module_side.h"
#include "examples/modules/sample_log.h"
#include "platform/base/environment.h"
#include "platform/base/test_folder.h"
#include "platform/vcl/forms.h"
#include "platform/win/activation.h"
#include "platform/win/library.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace fs = std::filesystem;

namespace {

// Directory the sample module library is loaded from, fixed at build time by the KW_MODULES_DIR
// macro.
const fs::path kModules = KW_MODULES_DIR;

// A catalogue of a few modules on the sample library, loaded as it stands.
class SampleCatalogue : public TvxModuleMgr {
public:
  // Module 1200 has the same window code as its module code, 1201 is reached through window code
  // 3201, and 1300 carries an empty right, which the failure test expects to be refused before any
  // call.
  SampleCatalogue() {
    Add(1200, 1200, "示例模块", "1111");
    Add(1201, 3201, "第二模块", "1");
    Add(1300, 1300, "无权模块", "");
  }
  // The catalogue comes from the constructor alone; nothing is read from the stream.
  std::vector<std::string> LoadCatalogue(sys::TMemoryStream&) override { return {}; }
  std::shared_ptr<const TvxModuleInfo> GetModule(int32_t code) override {
    const auto found = byCode_.find(code);
    return found == byCode_.end() ? nullptr : found->second;
  }
  // Linear search in ascending module code that returns the first match, so 3201 finds 1201 and
  // 1201 finds nothing.
  std::shared_ptr<const TvxModuleInfo> GetModuleByWindow(int32_t code) override {
    for (const auto& [number, module] : byCode_)
      if (module->WindowCode == code)
        return module;
    return nullptr;
  }
  // Counts every attempt, failed ones included; the tests assert zero when a request must stop
  // before the library is reached. The entry is null and false is returned when the library or its
  // kNewClientFormName export is missing.
  bool LoadModuleLib(const std::string& name, TNewClientForm& entry) override {
    ++loads;
    // std::exchange empties the hook before calling it, so the hook fires at most once even if the
    // manager loads again from inside it.
    if (whileWaiting)
      std::exchange(whileWaiting, nullptr)();
    const win::HMODULE library = win::LoadLibrary((kModules / name).string());
    entry = library ? reinterpret_cast<TNewClientForm>(win::GetProcAddress(library, kNewClientFormName)) : nullptr;
    return entry != nullptr;
  }
  int loads = 0;
  // Runs once while the next library is awaited (as messages are handled then).
  std::function<void()> whileWaiting;

private:
  // Every module points at the same sample library; only the codes, caption and right differ.
  void Add(int32_t code, int32_t window, const std::string& caption, const std::string& right) {
    auto module = std::make_shared<TvxModuleInfo>();
    module->ModuleCode = code;
    module->WindowCode = window;
    module->ModuleCaption = caption;
    module->LibFile = "kwsample.dll";
    module->ModuleRight = right;
    byCode_[code] = module;
  }
  std::map<int32_t, std::shared_ptr<const TvxModuleInfo>> byCode_;
};

// Each test gets a fresh folder, log file, application window, hosted client and manager, and
// starts logged out.
class ModuleWindowsTest : public ::testing::Test {
protected:
  void SetUp() override {
    vcl::EnsureApplication();
    // Boxes are answered IDOK at once and recorded as "caption: text", so no box blocks a test and
    // the tests can compare exact texts.
    vcl::SetMessageBoxHandler([this](const vcl::MessageBoxRequest& r) {
      boxes_.push_back(r.Caption + ": " + r.Text);
      return vcl::IDOK;
    });
    // The sample library writes its event log to the path in KWSAMPLE_LOG; Events reads it back
    // from there.
    log_ = folder_ / "kwsample.log";
    sys::SetEnvText("KWSAMPLE_LOG", log_.string());
    // LastestWnd is process-wide environment state; clearing it keeps a value left by another test
    // from steering the modal chain.
    sys::DeleteEnvText("LastestWnd");
    // This handle is given to modules as the application window; the modeless test compares it
    // with the "app" value the library logs.
    application_ = win::CreateMessageWindow("ModuleWindowsTestApp", "", [](win::HWND h, win::UINT m, win::WPARAM w,
                                                                            win::LPARAM l) {
      return win::DefWindowProc(h, m, w, l);
    });
    hosted_ = std::make_unique<clienttest::HostedClient>(folder_.path(), application_);
    hosted_->Info().Update([](TLogInfo& info) { info.IsBSClient = true; });
    // The globals must point at this fixture's catalogue and manager before any open, since the
    // manager and the message pop-up reach them only through the globals.
    ModuleMgr = &catalogue_;
    // Records each activation notice, so tests can count notices for modeless and modal windows.
    windows_ = std::make_unique<TvxModuleWindows>(application_, [this](win::HWND h) { activated_.push_back(h); });
    ClientFormMgr = windows_.get();
    // Passed to every module call; the modeless test expects exactly this text in the logged
    // sysparams.
    windows_->SetSysParams("sys=1;级别=2");
  }
  // The client goes first, so its logout closes the windows while the manager and the globals
  // still exist; only then are the globals cleared and the objects destroyed.
  void TearDown() override {
    hosted_.reset();  // logs out, which closes every window
    ClientFormMgr = nullptr;
    windows_.reset();
    ModuleMgr = nullptr;
    win::DestroyWindow(application_);
    vcl::SetMessageBoxHandler(nullptr);
    sys::DeleteEnvText("LastestWnd");
  }
  // Reports a successful login; without it every open throws, as the first fixture test shows.
  void LogIn() { hosted_->Mgr().LoginResult(true, ""); }
  // Reads back the library's logged events of one kind; "call" is logged once for each entry call.
  std::vector<QJsonObject> Events(const std::string& kind) const { return kwsample::Events(log_, kind); }
  // Runs step inside the next modal loop (or the next turn of the event loop).
  static void Soon(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }
  // Freeing a closed form is deferred to the event loop, so this spins the loop for up to five
  // seconds until the guarded widget is gone.
  static bool Gone(const QPointer<QWidget>& widget) {
    return QTest::qWaitFor([&] { return widget.isNull(); }, 5000);
  }

  sys::testing_support::TestFolder folder_;
  fs::path log_;
  win::HWND application_ = 0;
  std::unique_ptr<clienttest::HostedClient> hosted_;
  SampleCatalogue catalogue_;
  std::unique_ptr<TvxModuleWindows> windows_;
  std::vector<win::HWND> activated_;
  std::vector<std::string> boxes_;
};

TEST(ModuleWindowsText, ErrorTextsAreCutOnACharacterBoundary) {
  const std::string chinese(85, 'x');  // 85 + 3 x 57 = 256 bytes with the characters below
  std::string long_text = chinese;
  for (int i = 0; i < 57; ++i)
    long_text += "错";
  // 85 ASCII bytes plus 57 three-byte characters make 256 bytes; the 57th character would end at
  // byte 256, past the 255 limit, so 85 + 168 = 253 bytes are kept. Likewise 254 'a' plus one
  // character is 257 bytes and is cut to 254, and "short 短" stays at 9 bytes.
  const struct {
    std::string text;
    std::size_t size;
  } cases[] = {{"", 0}, {"short 短", 9}, {std::string(255, 'a'), 255}, {std::string(300, 'a'), 255},
               {long_text, 85 + 3 * 56}, {std::string(254, 'a') + "错", 254}};
  for (const auto& c : cases) {
    const std::string cut = TvxModuleWindows::CutText(c.text, TvxModuleWindows::kMaxErrorText);
    EXPECT_EQ(cut.size(), c.size) << c.text.size();
    // The cut must be a prefix of the input: bytes are only dropped, never rewritten.
    EXPECT_EQ(c.text.compare(0, cut.size(), cut), 0);
  }
}

TEST(ModalChain, LatestWindowReadsAsANumberOrNone) {
  // Anything but a plain positive decimal reads as 0: absent, empty, letters, trailing junk, a
  // sign, or zero itself. 4294967297 is 2^32 + 1, which shows the full 64 bits are kept.
  const std::pair<std::optional<std::string>, win::HWND> cases[] = {
      {std::nullopt, 0}, {"", 0}, {"abc", 0}, {"12x", 0}, {"-5", 0}, {"0", 0}, {"4294967297", 4294967297u}};
  for (const auto& [text, handle] : cases) {
    if (text)
      sys::SetEnvText("LastestWnd", *text);
    else
      sys::DeleteEnvText("LastestWnd");
    EXPECT_EQ(GetLatestWnd(), handle) << text.value_or("(absent)");
  }
  SetLatestWnd(77);
  EXPECT_EQ(sys::GetEnvText("LastestWnd"), "77");
  // Zero is written as "0" rather than deleting the variable, and it reads back as no window.
  SetLatestWnd(0);
  EXPECT_EQ(sys::GetEnvText("LastestWnd"), "0");
  sys::DeleteEnvText("LastestWnd");
}

TEST(ModalChain, AWindowIsSubclassedOnceAndGetsItsOwnProcedureBack) {
  std::vector<win::UINT> seen;
  const win::HWND window = win::CreateMessageWindow("ModalChainTest", "", [&](win::HWND h, win::UINT m, win::WPARAM w,
                                                                              win::LPARAM l) {
    seen.push_back(m);
    return win::DefWindowProc(h, m, w, l);
  });
  EXPECT_FALSE(SubclassWindow(0));
  // Keeps this window's lower 32 bits and puts getpid() + 1 in the upper 32, a handle the chain
  // must treat as another process's window.
  const win::HWND foreign = (window & 0xFFFFFFFFu) | (static_cast<win::HWND>(::getpid() + 1) << 32);
  EXPECT_FALSE(SubclassWindow(foreign));
  // With no recorded procedure there is nothing to call, so 0 comes back and the window's own
  // lambda is not reached.
  EXPECT_EQ(ModalWndProc(window, win::WM_ACTIVATE, win::WA_ACTIVE, 0), 0) << "not subclassed: nothing passed on";
  EXPECT_TRUE(SubclassWindow(window));
  // A second subclass reports success and keeps the procedure recorded the first time.
  EXPECT_TRUE(SubclassWindow(window)) << "kept, not recorded twice";
  // Messages other than WM_ACTIVATE go straight to the window's own procedure.
  win::SendMessage(window, win::WM_USER + 1, 0, 0);
  EXPECT_EQ(seen, std::vector<win::UINT>{win::WM_USER + 1});
  // The latest modal window is another: the activation is handed on, not passed.
  SetLatestWnd(window + 1);
  win::SendMessage(window, win::WM_ACTIVATE, win::WA_CLICKACTIVE, 0);
  win::SendMessage(window, win::WM_ACTIVATE, win::WA_INACTIVE, 0);
  EXPECT_EQ(seen, (std::vector<win::UINT>{win::WM_USER + 1, win::WM_ACTIVATE}));
  SetLatestWnd(window);
  win::SendMessage(window, win::WM_ACTIVATE, win::WA_ACTIVE, 0);
  EXPECT_EQ(seen.size(), 3u) << "the latest window itself takes its activation";
  // Once unsubclassed, WM_ACTIVATE reaches the window's own procedure even while LastestWnd names
  // another window.
  UnsubclassWindow(window);
  EXPECT_FALSE(IsSubclassed(window));
  SetLatestWnd(window + 1);
  win::SendMessage(window, win::WM_ACTIVATE, win::WA_ACTIVE, 0);
  EXPECT_EQ(seen.size(), 4u) << "its own procedure again, not the chain's";
  win::DestroyWindow(window);
  sys::DeleteEnvText("LastestWnd");
}

TEST_F(ModuleWindowsTest, BeforeLoginNothingLoadsAndTheCallerHearsWhy) {
  try {
    // The call throws before any catalogue load and any message box; the text reaches the caller
    // only through the exception.
    windows_->OpenModuleByCode(1200, "ok", false, false);
    FAIL() << "no exception";
  } catch (const sys::Exception& e) {
    EXPECT_STREQ(e.what(), "增强工具尚未登录服务");
  }
  EXPECT_EQ(catalogue_.loads, 0);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ModuleWindowsTest, UnknownCodesRaiseTheirTexts) {
  LogIn();
  // 4242 is no module code, and 1201 is a module code but not a window code (its window is 3201),
  // so each lookup fails before anything loads.
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[this] { windows_->OpenModuleByCode(4242, "", false, false); }, "没有编号为[4242]的模块信息!"},
      {[this] { windows_->OpenModuleByWindow(1201, ""); }, "没有编号为[1201]的窗体信息!"},
  };
  for (const auto& [open, text] : cases) {
    try {
      open();
      ADD_FAILURE() << "no exception for " << text;
    } catch (const sys::Exception& e) {
      EXPECT_EQ(e.message(), text);
    }
  }
  EXPECT_EQ(catalogue_.loads, 0);
}

TEST_F(ModuleWindowsTest, FailuresAreShownInABoxAndRegisterNothing) {
  LogIn();
  // 254 'e' bytes plus two three-byte characters make 260 bytes; the box shows only the 254 'e'
  // bytes, since the first character would cross the 255-byte limit.
  const std::string longText = std::string(254, 'e') + "错误";
  const struct {
    int32_t code;
    std::string param;
    std::string box;
  } cases[] = {
      {1300, "ok", "系统提示: 没有模块[无权模块]操作权限"},
      {1200, "fail:12:库坏了: 详情", "系统提示: 库坏了: 详情"},
      // The text that the failure before left is not shown again.
      {1200, "fail-noerr", "系统提示: 调用动态库发生未知错误"},
      {1200, "fail:3:" + longText, "系统提示: " + std::string(254, 'e')},
  };
  // Each case must give exactly one box and leave no registered form. The right check for 1300
  // comes before the library is called, so only the three 1200 cases log a call.
  for (const auto& c : cases) {
    boxes_.clear();
    windows_->OpenModuleByCode(c.code, c.param, false, false);
    ASSERT_EQ(boxes_.size(), 1u) << c.param;
    EXPECT_EQ(boxes_[0], c.box) << c.param;
    EXPECT_EQ(windows_->FindForm(c.code), nullptr);
  }
  EXPECT_EQ(Events("call").size(), 3u) << "no call without a right";
  // A failed open gives no activation notice.
  EXPECT_TRUE(activated_.empty());
}

TEST_F(ModuleWindowsTest, AModelessWindowGetsItsArgumentsAndIsRaisedInsteadOfOpenedTwice) {
  LogIn();
  windows_->OpenModuleByCode(1201, "ok", false, true);
  vcl::TCustomForm* form = windows_->FindForm(1201);
  ASSERT_NE(form, nullptr);
  const auto calls = Events("call");
  ASSERT_EQ(calls.size(), 1u);
  // The library logs handles as decimal strings, hence toULongLong before comparing them with
  // application_ and CommWnd.
  EXPECT_EQ(calls[0].value("app").toString().toULongLong(), application_);
  EXPECT_EQ(calls[0].value("windowCode").toInt(), 3201);
  EXPECT_EQ(calls[0].value("comm").toString().toULongLong(), hosted_->Mgr().CommWnd());
  EXPECT_EQ(calls[0].value("module").toString(), "1201");
  EXPECT_EQ(calls[0].value("param").toString(), "ok");
  EXPECT_EQ(calls[0].value("sysparams").toString(), "sys=1;级别=2");
  EXPECT_TRUE(form->Visible());
  EXPECT_TRUE(form->AppWindow());
  EXPECT_FALSE(form->Widget()->isModal());
  EXPECT_TRUE(IsSubclassed(form->Handle()));
  EXPECT_EQ(activated_, std::vector<win::HWND>{form->Handle()});

  // Minimizing first shows that a second request restores the existing window to normal, without
  // calling the library again, and still gives an activation notice.
  form->SetWindowState(vcl::wsMinimized);
  windows_->OpenModuleByCode(1201, "again", false, false);
  EXPECT_EQ(Events("call").size(), 1u);
  EXPECT_EQ(windows_->FindForm(1201), form);
  EXPECT_EQ(form->WindowState(), vcl::wsNormal);
  EXPECT_TRUE(QTest::qWaitForWindowActive(form->Widget()));
  EXPECT_EQ(activated_, (std::vector<win::HWND>{form->Handle(), form->Handle()}));

  // The module reports its close: unregistered, its own procedure back.
  const win::HWND handle = form->Handle();
  const QPointer<QWidget> widget = form->Widget();
  form->Close();
  EXPECT_EQ(windows_->FindForm(1201), nullptr);
  EXPECT_FALSE(IsSubclassed(handle));
  EXPECT_TRUE(Gone(widget));
  // The form is already freed, so Unregister may only compare the pointer, and it returns 0 for a
  // form it no longer holds.
  EXPECT_EQ(windows_->Unregister(form), 0) << "a gone form is only compared";
}

TEST_F(ModuleWindowsTest, AModalRequestOpensASecondWindowAndAWindowCodeIsAlwaysModal) {
  LogIn();
  windows_->OpenModuleByCode(1200, "ok", false, false);
  vcl::TCustomForm* first = windows_->FindForm(1200);
  ASSERT_NE(first, nullptr);
  // Soon queues the check before the modal open, so it runs inside the modal loop, where the
  // second form exists and LastestWnd names it.
  bool checked = false;
  Soon([&] {
    vcl::TCustomForm* second = windows_->FindForm(1200);
    EXPECT_NE(second, first);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(second->Modal());
    EXPECT_EQ(GetLatestWnd(), second->Handle());
    checked = true;
    second->Close();
  });
  windows_->OpenModuleByCode(1200, "modal", true, false);
  EXPECT_TRUE(checked);
  EXPECT_EQ(windows_->FindForm(1200), first) << "the first is still open";
  // After the modal loop returns, LastestWnd is 0 again because no window was modal before.
  EXPECT_EQ(GetLatestWnd(), 0u);
  EXPECT_EQ(activated_.size(), 1u) << "no activation notice for a modal window";

  checked = false;
  Soon([&] {
    vcl::TCustomForm* byWindow = windows_->FindForm(1201);
    ASSERT_NE(byWindow, nullptr);
    EXPECT_TRUE(byWindow->Modal());
    checked = true;
    byWindow->Close();
  });
  // Window code 3201 resolves to module 1201, and the window opens modal although no modal flag is
  // passed.
  windows_->OpenModuleByWindow(3201, "by-window");
  EXPECT_TRUE(checked);
  const auto calls = Events("call");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2].value("module").toString(), "1201");
  EXPECT_EQ(calls[2].value("windowCode").toInt(), 3201);
}

// The library's wait handles messages: the caller's request may go, and a
// logout meanwhile leaves nothing to open.
TEST_F(ModuleWindowsTest, WhatHappensWhileTheLibraryIsAwaitedIsHeededAfterwards) {
  LogIn();
  auto request = std::make_unique<std::string>("held by the caller, gone during the wait");
  // The hook frees the caller's string during the library wait; the logged param must still match,
  // so the request may not be read from that string after the wait.
  catalogue_.whileWaiting = [&] { request.reset(); };
  windows_->OpenModuleByCode(1200, *request, false, false);
  ASSERT_EQ(Events("call").size(), 1u);
  EXPECT_EQ(Events("call")[0].value("param").toString(), "held by the caller, gone during the wait");

  // A disconnect during the wait counts as a logout: the open must then stop quietly, with no
  // call, no form and no box.
  catalogue_.whileWaiting = [&] { hosted_->Mgr().Disconnect(); };
  windows_->OpenModuleByCode(1201, "ok", false, false);
  EXPECT_EQ(Events("call").size(), 1u);
  EXPECT_EQ(windows_->FindForm(1201), nullptr);
  EXPECT_TRUE(boxes_.empty());
}

// Two nested modal windows over a modeless one: while the inner one is
// shown, activating the outer or the modeless one activates the inner; when
// it closes, LastestWnd names the outer one again.
TEST_F(ModuleWindowsTest, NestedModalWindowsKeepTheNewestInFront) {
  LogIn();
  windows_->OpenModuleByCode(1201, "ok", false, false);
  vcl::TCustomForm* modeless = windows_->FindForm(1201);
  ASSERT_NE(modeless, nullptr);
  vcl::TCustomForm* outer = nullptr;
  bool innerChecked = false, outerChecked = false;
  // This step runs inside the outer modal loop and queues the inner step before opening the inner
  // modal window, so the inner step runs inside the nested loop.
  Soon([&] {
    outer = windows_->FindForm(1200);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(GetLatestWnd(), outer->Handle());
    Soon([&] {
      vcl::TCustomForm* inner = windows_->FindForm(1200);
      ASSERT_NE(inner, outer);
      EXPECT_EQ(GetLatestWnd(), inner->Handle());
      EXPECT_TRUE(IsSubclassed(outer->Handle()));
      ASSERT_TRUE(QTest::qWaitForWindowActive(inner->Widget()));
      // Counts the inner window's raises, which it then does as before.
      int raised = 0;
      const QPointer<QWidget> innerWidget = inner->Widget();
      win::SetWindowActivator(inner->Handle(), [&raised, innerWidget] {
        ++raised;
        if (innerWidget)
          innerWidget->activateWindow();
      });
      for (vcl::TCustomForm* under : {outer, modeless}) {
        // As the window system tells a window that it is activated.
        raised = 0;
        // WM_ACTIVATE on a window under the inner one must hand activation to the inner window,
        // which shows as at least one raise.
        win::SendMessage(under->Handle(), win::WM_ACTIVATE, win::WA_CLICKACTIVE, 0);
        EXPECT_GT(raised, 0);
        under->Widget()->activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return inner->Active(); }, 5000));
      }
      raised = 0;
      win::SendMessage(inner->Handle(), win::WM_ACTIVATE, win::WA_ACTIVE, 0);
      EXPECT_EQ(raised, 0) << "the newest takes its own activation";
      innerChecked = true;
      inner->Close();
    });
    windows_->OpenModuleByCode(1200, "inner", true, false);
    EXPECT_EQ(GetLatestWnd(), outer->Handle());
    // With the inner loop returned, the outer window is no longer subclassed and LastestWnd names
    // it again.
    EXPECT_FALSE(IsSubclassed(outer->Handle()));
    outerChecked = true;
    outer->Close();
  });
  windows_->OpenModuleByCode(1200, "outer", true, false);
  EXPECT_TRUE(innerChecked);
  EXPECT_TRUE(outerChecked);
  EXPECT_EQ(GetLatestWnd(), 0u);
  EXPECT_TRUE(IsSubclassed(modeless->Handle())) << "the modeless window keeps its own subclassing";
}

// Logout while a modal window is shown, with a modeless window and one that
// went without telling the core: the modal loop ends first, every window is
// freed once it has unwound, nothing is used after it is freed.
TEST_F(ModuleWindowsTest, LogoutDuringAModalWindowClosesEveryWindow) {
  LogIn();
  windows_->OpenModuleByCode(1201, "no-2929", false, false);
  vcl::TCustomForm* silent = windows_->FindForm(1201);
  ASSERT_NE(silent, nullptr);
  const QPointer<QWidget> silentWidget = silent->Widget();
  // This form's "no-2929" param has it closed without a report to the manager; the lookup below
  // must still drop it.
  silent->Close();  // freed, never reported
  ASSERT_TRUE(Gone(silentWidget));
  EXPECT_EQ(windows_->FindForm(1201), nullptr) << "a form gone without a report drops out";

  windows_->OpenModuleByCode(1201, "ok", false, false);
  QPointer<QWidget> modeless = windows_->FindForm(1201)->Widget();
  windows_->OpenModuleByCode(1200, "ok", false, false);
  // This non-modal 1200 form is shadowed in lookup while the modal 1200 form is open, yet it must
  // still be freed at logout.
  QPointer<QWidget> displaced = windows_->FindForm(1200)->Widget();
  QPointer<QWidget> modal;
  Soon([&] {
    modal = windows_->FindForm(1200)->Widget();
    // Disconnecting inside the modal loop unregisters every form at once, but the modal form is
    // freed only after its loop has returned.
    hosted_->Mgr().Disconnect();
    EXPECT_EQ(windows_->FindForm(1200), nullptr);
    EXPECT_EQ(windows_->FindForm(1201), nullptr);
  });
  windows_->OpenModuleByCode(1200, "modal", true, false);
  ASSERT_FALSE(modal.isNull()) << "the modal form lives until its loop has returned";
  EXPECT_TRUE(Gone(modal));
  EXPECT_TRUE(Gone(modeless));
  EXPECT_TRUE(Gone(displaced));
  EXPECT_EQ(GetLatestWnd(), 0u);
}

// The manager going while windows are open (the core's shutdown) frees them
// at once, since no event loop comes back for them.
TEST_F(ModuleWindowsTest, TheManagerFreesItsWindowsWhenItGoes) {
  LogIn();
  windows_->OpenModuleByCode(1200, "ok", false, false);
  const QPointer<QWidget> widget = windows_->FindForm(1200)->Widget();
  // Cleared before the manager goes, as TearDown does, so nothing reaches a destroyed manager
  // through the global.
  ClientFormMgr = nullptr;
  windows_.reset();
  // The widget is null at once, without running the event loop, so this freeing is immediate
  // rather than deferred.
  EXPECT_TRUE(widget.isNull());
}

}  // namespace
