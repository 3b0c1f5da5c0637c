// kw-im: an instant message reaching the core, shown.
//
// KwBSCore is driven the way the browser control drives it and logs in to
// the dev server as "demo"; the server's admin channel then delivers "demo" a
// message from the second user "li", the server tells the core, and the core's
// pop-up slides in at the bottom right of the screen. Once it is in place,
// that corner of the screen is saved as <out>/im-popup.png. Without a display
// an Xvfb screen of its own is used when Xvfb is installed; otherwise no
// picture is taken.
//
//   kw-im out-folder host port password-file server-state-folder
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "examples/demo/demo_session.h"
#include "platform/win/messages.h"
#include "tests/support/devserver_process.h"
#include "tests/support/fake_control.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: kw-im out-folder host port password-file server-state-folder\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const std::string host = argv[2];
  const int port = std::atoi(argv[3]);
  std::string password;
  std::ifstream(argv[4]) >> password;
  const std::string state = argv[5];
  demo::DemoSession session("kw-im", out / "im-run");
  QGuiApplication app(argc, argv);
  using namespace fakecontrol;
  FakeControl control({{}, InitText(host, true, port, 21, "/bs"), LoginText("demo", password, "01")});
  const fs::path log = out / "im-core.log";
  const std::vector<std::string> env{"XDG_CACHE_HOME=" + (out / "im-cache").string(),
                                     std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR"),
                                     "KWBS_CLOSE_TIMER_MS=2000"};
  int result = 1;
  if (control.StartCore(KW_CORE, env, log)) {
    bool sent = false;
    int grabs = 0;
    QTimer watch, grab;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      bool loggedIn = false, inPlace = false;
      for (const std::string& line : control.LogLines()) {
        loggedIn = loggedIn || line.find("-> 5 (logged in)") != std::string::npos;
        inPlace = inPlace || line.find("TfrmMsgHint: in place") != std::string::npos;
      }
      if (loggedIn && !sent) {
        sent = true;
        std::printf("kw-im: the core has logged in; li sends demo a message\n");
        const auto im = devtest::RunProgram({KW_DEVSERVER_PATH, "admin", "--state", state, "im", "from=li", "to=demo",
                                             "subject=项目周报", "content=本周计划已更新，请审阅。",
                                             "attachment=周报.doc"});
        if (im.Status != 0) {
          std::printf("kw-im: the server did not take the message: %s\n", im.Out.c_str());
          app.quit();
        }
      }
      if (!inPlace)
        return;
      watch.stop();
      std::printf("kw-im: the pop-up has slid in\n");
      result = 0;
      if (!demo::DemoSession::CanPicture()) {
        app.quit();
        return;
      }
      // The slide's last step came 10 ms after the one before; a loaded
      // machine may still be painting it, so the picture is tried for a while.
      grab.start(200);
    });
    QObject::connect(&grab, &QTimer::timeout, [&] {
      const QRect area = QGuiApplication::primaryScreen()->geometry();
      const fs::path picture = out / "im-popup.png";
      if (demo::DemoSession::SavePainted(picture, QRect(area.right() - 480, area.bottom() - 280, 480, 280))) {
        std::printf("kw-im: %s written\n", picture.c_str());
      } else if (++grabs < 50) {
        return;
      } else {
        std::printf("kw-im: the pop-up slid in but was never seen painted in its place on the screen\n");
        result = 2;
      }
      grab.stop();
      app.quit();
    });
    watch.start(50);
    QTimer::singleShot(60000, &app, [&] { app.quit(); });
    app.exec();
    control.Post(win::WM_CLOSE);
    control.WaitExit(5000);
  } else {
    std::fprintf(stderr, "kw-im: KwBSCore could not be started\n");
  }
  if (result == 1)
    std::printf("kw-im: the pop-up did not slide in (see %s)\n", log.c_str());
  return result;
}
