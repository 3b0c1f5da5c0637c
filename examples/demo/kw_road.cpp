// kw-road: the road from the browser control to a logged-in core, shown.
//
// It drives KwBSCore the way the browser control does: two servers are
// announced, the first of which refuses connections, then the settings and
// the credentials of the user "demo". The core fails over, logs in, and its
// state changes are printed as they happen. The dev server is the one given
// (scripts/demo.sh starts it), or one prepared and started here (state in
// <out>/road-server, a random password, on 127.0.0.3).
//
// When KWBS_MODULE_KEYS names the keys of the server's module signatures, the
// logged-in core is then asked for the sample module's "demo" window, which
// it downloads, verifies and opens; on a display (Xvfb will do) the screen is
// saved as <out>/module-window.png.
//
//   kw-road [out folder [host port password-file]]
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "examples/modules/sample_log.h"
#include "platform/base/environment.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "tests/support/fake_control.h"
#include "tests/support/x_display.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs a program (never through a shell) with input on its standard input; its exit status.
int Run(std::vector<std::string> args, const std::string& input = "") {
  int in[2];
  if (::pipe2(in, O_CLOEXEC) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  if (rc != 0) {
    ::close(in[1]);
    return -1;
  }
  [[maybe_unused]] ssize_t n = ::write(in[1], input.data(), input.size());
  ::close(in[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Starts the server; its start line (ports) read from its standard output.
pid_t StartServer(const fs::path& state, QJsonObject& start) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0)
    return -1;
  std::vector<std::string> args{KW_DEVSERVER, "serve", "--state", state.string(), "--listen", "127.0.0.3:0"};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0)
    return -1;
  std::string line;
  char c;
  while (::read(out[0], &c, 1) == 1 && c != '\n')
    line += c;
  ::close(out[0]);
  start = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
  return pid;
}

std::string RandomPassword() {
  std::random_device random;
  std::string password;
  for (int i = 0; i < 16; ++i)
    password += "abcdefghijkmnpqrstuvwxyz23456789"[random() % 32];
  return password;
}

} // namespace

int main(int argc, char** argv) {
  // The module window is pictured on the display; without one, on an Xvfb
  // screen of its own, which the core is started on too.
  const bool openModule = std::getenv("KWBS_MODULE_KEYS") && *std::getenv("KWBS_MODULE_KEYS");
  std::unique_ptr<testsupport::XDisplay> screen;
  if (openModule && (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))) {
    screen = std::make_unique<testsupport::XDisplay>();
    if (screen->Available()) {
      ::setenv("DISPLAY", screen->Name().c_str(), 1);
      ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
  }
  QGuiApplication app(argc, argv);
  const fs::path out = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path() / "road-out");
  // The core and this program find each other's windows in one runtime folder.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); !xdg || *xdg != '/') {
    const fs::path run = out / "road-run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    sys::SetEnvText("XDG_RUNTIME_DIR", run.string());
  }
  std::string host = "127.0.0.3", password;
  int port = 0;
  pid_t server = -1;
  if (argc > 4) {
    host = argv[2];
    port = std::atoi(argv[3]);
    std::ifstream(argv[4]) >> password;
  } else {
    const fs::path state = out / "road-server";
    fs::remove_all(state);
    fs::create_directories(state);
    fs::permissions(state, fs::perms::owner_all);
    password = RandomPassword();
    if (Run({KW_DEVSERVER, "user", "add", "--state", state.string(), "--code", "demo", "--id", "1", "--name",
             "演示用户", "--cost", "min"},
            password + "\n") != 0 ||
        Run({KW_DEVSERVER, "accbook", "add", "--state", state.string(), "--id", "01", "--name", "演示帐套"}) != 0) {
      std::fprintf(stderr, "kw-road: the dev server's state could not be prepared\n");
      return 1;
    }
    QJsonObject start;
    server = StartServer(state, start);
    port = start.value("listen").toArray().at(0).toObject().value("port").toInt();
  }
  if (port == 0 || password.empty()) {
    std::fprintf(stderr, "kw-road: no dev server\n");
    return 1;
  }
  std::printf("kw-road: dev server on %s:%d; 127.0.0.2:1 refuses connections\n", host.c_str(), port);

  using namespace fakecontrol;
  FakeControl control({{HostText("127.0.0.2", 1, "127.0.0.2", 21, "http://127.0.0.2/bs"),
                        HostText(host, port, host, 21, "http://" + host + "/bs")},
                       InitText("127.0.0.2", false, 5150, 21, "/bs"),
                       LoginText("demo", password, "01")});
  const fs::path log = out / "road-core.log";
  const fs::path sampleLog = out / "road-module.log";
  fs::remove(sampleLog);
  const std::vector<std::string> env{"XDG_CACHE_HOME=" + (out / "road-cache").string(),
                                     std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR"),
                                     "KWBS_CLOSE_TIMER_MS=2000", "KWSAMPLE_LOG=" + sampleLog.string()};
  if (!control.StartCore(KW_CORE, env, log)) {
    std::fprintf(stderr, "kw-road: KwBSCore could not be started\n");
    if (server > 0)
      ::kill(server, SIGTERM);
    return 1;
  }
  std::printf("kw-road: KwBSCore started (process %d); its state changes:\n", control.CorePid());
  size_t shown = 0;
  int result = 1;
  bool askedModule = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const auto lines = control.LogLines();
    for (; shown < lines.size(); ++shown)
      if (lines[shown].find("state") != std::string::npos || lines[shown].find("connect") != std::string::npos ||
          lines[shown].find("OnClientExecute") != std::string::npos)
        std::printf("  %s\n", lines[shown].c_str());
    std::fflush(stdout);
    bool loggedIn = false;
    for (const std::string& line : lines)
      loggedIn = loggedIn || line.find("-> 5 (logged in)") != std::string::npos;
    if (!loggedIn)
      return;
    if (!openModule) {
      result = 0;
      app.quit();
      return;
    }
    if (!askedModule) {
      askedModule = true;
      std::printf("kw-road: logged in; asking for the sample module's window (1200 \"demo\")\n");
      control.ShowForm(1200, "demo", false, false);
    }
    const auto shown = kwsample::Events(sampleLog, "show");
    if (shown.empty())
      return;
    const QString window = shown.front().value("handle").toString();
    if (QGuiApplication::platformName() == "offscreen" || !QGuiApplication::primaryScreen()) {
      watch.stop();
      std::printf("kw-road: the module window is open (window %s); no display, no picture of it\n",
                  window.toUtf8().constData());
      result = 0;
      app.quit();
      return;
    }
    // Pictured once it is painted: more than the empty screen's colour.
    const QImage picture = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (picture.isNull() || picture.pixel(picture.width() / 4, picture.height() / 4) == picture.pixel(0, 0))
      return;
    watch.stop();
    const fs::path file = out / "module-window.png";
    result = picture.save(QString::fromStdString(file.string())) ? 0 : 1;
    std::printf("kw-road: the module window is open (window %s); %s %s\n", window.toUtf8().constData(),
                file.c_str(), result == 0 ? "written" : "could not be written");
    app.quit();
  });
  watch.start(50);
  QTimer::singleShot(openModule ? 90000 : 30000, &app, [&] { app.quit(); });
  app.exec();
  control.Post(win::WM_CLOSE);
  control.WaitExit(5000);
  if (server > 0) {
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
  }
  if (result == 0)
    std::printf("kw-road: logged in after failing over%s; the core has ended\n",
                openModule ? " and opened the module window" : "");
  else
    std::printf("kw-road: the core did not %s in time (see %s)\n", openModule ? "log in and open the window" : "log in",
                log.c_str());
  return result;
}
