// The road to a module window: KwBSCore, driven by a stand-in for the
// browser control, fetches the signed sample module library from the dev
// server, verifies it, and opens its window with the six arguments of the
// library's entry; a second core finds the library in the cache.
#include <QImage>
#include <QJsonObject>
#include <QPoint>
#include <QRect>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "examples/modules/sample_log.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "tests/e2e/devserver_fixture.h"
#include "tests/support/fake_control.h"
#include "tests/support/x_display.h"

namespace {

namespace fs = std::filesystem;
using namespace fakecontrol;

class ModuleWindowRoad : public devtest::DevServerTest {
protected:
  void SetUp() override {
    SharedRuntimeFolder();
    DevServerTest::SetUp();
    // The server serves the signed sample libraries and their catalogue.
    fs::remove_all(modules_);
    fs::create_directories(modules_);
    for (const auto& entry : fs::directory_iterator(KW_MODULES_DIR))
      if (entry.is_regular_file())
        fs::copy_file(entry.path(), modules_ / entry.path().filename());
    std::ifstream catalogue(KW_CATALOGUE_SQL);
    server_->RunSql(std::string((std::istreambuf_iterator<char>(catalogue)), std::istreambuf_iterator<char>()));
    keys_ = folder_ / "module-keys";
    devtest::WriteModuleKeys(std::string(KW_MODULES_KEY) + ".pub", keys_);
    sampleLog_ = folder_ / "kwsample.log";
    devtest::DevServerProcess::Options options;
    options.BlockSize = 64 << 10;
    StartServer(options);
  }

  // A core started with the settings only; the credentials follow by LogIn.
  // On the display given, or on none (offscreen).
  std::unique_ptr<FakeControl> StartCore(const std::string& display = "") {
    auto control = std::make_unique<FakeControl>(Texts{{}, InitText(server_->Host(), true, server_->Port(), 21, "/bs"), ""});
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + SharedRuntimeFolder(), "XDG_CACHE_HOME=" + (folder_ / "cache").string(),
                                 "KWBS_MODULE_KEYS=" + keys_.string(), "KWSAMPLE_LOG=" + sampleLog_.string()};
    if (display.empty())
      env.push_back("QT_QPA_PLATFORM=offscreen");
    else
      env.insert(env.end(), {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    EXPECT_TRUE(control->StartCore(KW_CORE_PATH, env, folder_ / ("core" + std::to_string(++cores_) + ".log")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return control->CoreWindow() != 0; }, 20000));
    return control;
  }
  static void LogIn(FakeControl& control) { control.SendText(win::cdLogin, LoginText(kUser, kPassword, "01")); }

  std::vector<QJsonObject> SampleEvents(const std::string& kind) const { return kwsample::Events(sampleLog_, kind); }
  bool WaitSample(const std::string& kind, std::size_t count, int ms = 60000) const {
    return QTest::qWaitFor([&] { return SampleEvents(kind).size() >= count; }, ms);
  }
  // The connections on which the server has seen block requests.
  std::set<qint64> FileConnections() const {
    std::set<qint64> found;
    for (const QJsonObject& line : server_->Messages("in", "500103"))
      found.insert(line.value("conn").toInteger());
    return found;
  }
  static std::vector<std::string> LogLinesWith(const FakeControl& control, const std::string& part) {
    std::vector<std::string> found;
    for (const std::string& line : control.LogLines())
      if (line.find(part) != std::string::npos)
        found.push_back(line);
    return found;
  }
  // Whether a grab of the display's screen shows these points painted and
  // those the empty screen's colour; seen tells which are not.
  bool ScreenShows(const std::string& display, const std::vector<QPoint>& painted, const std::vector<QPoint>& empty,
                   std::string& seen) const {
    const fs::path picture = folder_ / "screen.png";
    const auto grab = devtest::RunProgram(
        {"/usr/bin/env", "DISPLAY=" + display, "QT_QPA_PLATFORM=xcb", KW_SCREEN_GRAB, picture.string()});
    const QImage screen(QString::fromStdString(picture.string()));
    if (grab.Status != 0 || screen.isNull()) {
      seen = " no picture";
      return false;
    }
    const QRgb background = screen.pixel(0, 0);
    seen.clear();
    for (const QPoint& point : painted)
      if (screen.pixel(point) == background)
        seen += " empty at " + std::to_string(point.x()) + "," + std::to_string(point.y());
    for (const QPoint& point : empty)
      if (screen.pixel(point) != background)
        seen += " painted at " + std::to_string(point.x()) + "," + std::to_string(point.y());
    return seen.empty();
  }
  static bool LogHas(const FakeControl& control, const std::string& part) {
    for (const std::string& line : control.LogLines())
      if (line.find(part) != std::string::npos)
        return true;
    return false;
  }

  fs::path keys_, sampleLog_;
  int cores_ = 0;
};

// A window request made before the login waits for it; the library arrives
// over the file connections, verified, and its entry gets exactly its six
// arguments; the window's handle goes back to the control.
TEST_F(ModuleWindowRoad, AWindowAskedBeforeLoginOpensFromTheDownloadedLibrary) {
  auto control = StartCore();
  control->ShowForm(1200, "ok", false, true);
  LogIn(*control);
  ASSERT_TRUE(WaitSample("show", 1)) << "no module window";
  const auto calls = SampleEvents("call");
  ASSERT_EQ(calls.size(), 1u);
  const QJsonObject& call = calls[0];
  EXPECT_EQ(call.value("app").toString().toULongLong(), control->CoreWindow());
  EXPECT_EQ(call.value("windowCode").toInt(), 1200);
  const win::HWND comm = call.value("comm").toString().toULongLong();
  EXPECT_NE(comm, 0u);
  EXPECT_NE(comm, control->CoreWindow());
  EXPECT_TRUE(win::IsWindow(comm));
  EXPECT_EQ(call.value("module").toString(), "1200");
  EXPECT_EQ(call.value("param").toString(), "ok");
  EXPECT_EQ(call.value("sysparams").toString(), "company=演示;year=2024");

  const QJsonObject show = SampleEvents("show")[0];
  EXPECT_FALSE(show.value("modal").toBool());
  const win::HWND window = show.value("handle").toString().toULongLong();
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        for (const auto& [message, wparam] : control->Received())
          if (message == win::WM_CORE_ACTIVATE && wparam == window)
            return true;
        return false;
      },
      10000))
      << "no activation notice with the window's handle";
  EXPECT_FALSE(FileConnections().empty()) << "the library came over file connections";
  EXPECT_FALSE(LogHas(*control, "签名无效"));
  EXPECT_EQ(LogLinesWith(*control, "message box:"), std::vector<std::string>{}) << "a box on the way";

  ASSERT_TRUE(control->Post(win::WM_CLOSE));
  EXPECT_EQ(control->WaitExit(10000), 0);
}

// Asked for the moment the login completes, while the pop-up's first query
// waits, the window opens and the user sees no box.
TEST_F(ModuleWindowRoad, AWindowAskedAsTheLoginCompletesOpensWithoutABox) {
  auto control = StartCore();
  LogIn(*control);
  ASSERT_TRUE(QTest::qWaitFor([&] { return LogHas(*control, "-> 5 (logged in)"); }, 30000));
  control->ShowForm(1200, "now", false, false);
  ASSERT_TRUE(WaitSample("show", 1)) << "no module window";
  EXPECT_EQ(LogLinesWith(*control, "message box:"), std::vector<std::string>{}) << "a box on the way";
  ASSERT_TRUE(control->Post(win::WM_CLOSE));
  EXPECT_EQ(control->WaitExit(10000), 0);
}

// A second core copies the first one's cache and opens the same module
// without a single block request.
TEST_F(ModuleWindowRoad, ASecondCoreReusesTheCacheWithoutFileConnections) {
  {
    auto first = StartCore();
    LogIn(*first);
    first->ShowForm(1200, "first", false, false);
    ASSERT_TRUE(WaitSample("show", 1));
    ASSERT_TRUE(first->Post(win::WM_CLOSE));
    ASSERT_EQ(first->WaitExit(10000), 0);
  }
  const std::set<qint64> before = FileConnections();
  ASSERT_FALSE(before.empty());
  auto second = StartCore();
  LogIn(*second);
  second->ShowForm(1200, "second", false, false);
  ASSERT_TRUE(WaitSample("show", 2));
  EXPECT_EQ(SampleEvents("call").back().value("param").toString(), "second");
  EXPECT_EQ(FileConnections(), before);
  ASSERT_TRUE(second->Post(win::WM_CLOSE));
  EXPECT_EQ(second->WaitExit(10000), 0);
}

} // namespace

namespace {

// On a screen of its own the module's window stands where the module put it
// (the sample's forms are 360 x 200 at 100, 100; no window manager moves them).
TEST_F(ModuleWindowRoad, TheScreenShowsTheModuleWindow) {
  testsupport::XDisplay display;
  if (!display.Available())
    GTEST_SKIP() << "no Xvfb";
  auto control = StartCore(display.Name());
  LogIn(*control);
  control->ShowForm(1200, "ok", false, false);
  ASSERT_TRUE(WaitSample("show", 1)) << "the window was not shown";
  // Painted inside its rectangle, the empty screen's colour just outside it
  // (other windows, such as a box, may stand elsewhere).
  const QRect form(100, 100, 360, 200);
  const std::vector<QPoint> inside{form.topLeft(), form.bottomRight(), form.center(), {form.left(), form.bottom()}};
  const std::vector<QPoint> outside{form.topLeft() - QPoint(1, 1), {form.left() - 1, form.center().y()},
                                    {form.center().x(), form.top() - 1}};
  std::string seen;
  const bool painted = QTest::qWaitFor([&] { return ScreenShows(display.Name(), inside, outside, seen); }, 20000);
  EXPECT_TRUE(painted) << "the screen does not show the window at 100, 100, 360 x 200:" << seen;
  ASSERT_TRUE(control->Post(win::WM_CLOSE));
  EXPECT_EQ(control->WaitExit(10000), 0);
}

} // namespace

namespace {

// An instant message slides the core's pop-up in at the bottom right of the
// screen: on an X screen without a window manager its window ends where the
// core says it does, 2 px from the right and 25 px above the bottom, each
// time a message comes, and stays there while module files keep arriving
// (each completed file asks for the window queue to be looked at).
TEST_F(ModuleWindowRoad, TheScreenShowsThePopUpInItsPlace) {
  testsupport::XDisplay display(1024, 768);
  if (!display.Available())
    GTEST_SKIP() << "no Xvfb";
  // The module files arrive slowly, one after another, all through the test.
  ASSERT_TRUE(server_->Admin({{"cmd", "fault"}, {"kind", "delay"}, {"connkind", "file"}, {"delay", 100}})
                  .value("ok").toBool());
  auto control = StartCore(display.Name());
  LogIn(*control);
  ASSERT_TRUE(QTest::qWaitFor([&] { return LogHas(*control, "-> 5 (logged in)"); }, 30000));
  // The files whose blocks the core has asked for so far.
  const auto filesAsked = [&] {
    std::set<QString> names;
    for (const QJsonObject& line : server_->Messages("in", "500103"))
      names.insert(line.value("values").toObject().value("filename").toString());
    return names.size();
  };
  // The pop-up is 405 x 175 inside; the screen has no panel.
  const QRect popup(1024 - 405 - 2, 768 - 175 - 25, 405, 175);
  const std::vector<QPoint> inside{popup.topLeft(), popup.topRight(), popup.center(), popup.bottomLeft()};
  const std::vector<QPoint> outside{popup.topLeft() - QPoint(0, 1), {popup.center().x(), popup.bottom() + 1},
                                    {popup.center().x(), 767}};
  for (std::size_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const QJsonObject im = server_->Admin({{"cmd", "im"}, {"from", "li"}, {"to", kUser},
                                           {"subject", QString("周报 %1").arg(n)}, {"content", "请看"}});
    ASSERT_TRUE(im.value("ok").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogLinesWith(*control, "TfrmMsgHint: in place").size() >= n; }, 30000));
    // A file completed after that (the next one is asked for), unless all are.
    const std::size_t asked = filesAsked();
    static_cast<void>(QTest::qWaitFor([&] { return filesAsked() > asked; }, 5000));
    std::string seen;
    const bool placed = QTest::qWaitFor([&] { return ScreenShows(display.Name(), inside, outside, seen); }, 10000);
    EXPECT_TRUE(placed) << "the screen does not show the pop-up at its place:" << seen;
  }
  ASSERT_TRUE(control->Post(win::WM_CLOSE));
  EXPECT_EQ(control->WaitExit(10000), 0);
}

} // namespace
