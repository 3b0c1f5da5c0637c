// kw-road: the road from the browser control to a logged-in core, shown.
//
// It prepares a dev server (state in <out>/road-server, a user with a random
// password), starts it on 127.0.0.3, and drives KwBSCore the way the browser
// control does: two servers are announced, the first of which refuses
// connections, then the settings and the credentials. The core fails over,
// logs in, and its state changes are printed as they happen.
//
//   kw-road [out folder]
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "platform/base/environment.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"
#include "tests/support/fake_control.h"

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
  QCoreApplication app(argc, argv);
  const fs::path out = fs::absolute(argc > 1 ? fs::path(argv[1]) : fs::current_path() / "road-out");
  // The core and this program find each other's windows in one runtime folder.
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); !xdg || *xdg != '/') {
    const fs::path run = out / "road-run";
    fs::create_directories(run);
    fs::permissions(run, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    sys::SetEnvText("XDG_RUNTIME_DIR", run.string());
  }
  const fs::path state = out / "road-server";
  fs::remove_all(state);
  fs::create_directories(state);
  fs::permissions(state, fs::perms::owner_all);
  const std::string password = RandomPassword();
  if (Run({KW_DEVSERVER, "user", "add", "--state", state.string(), "--code", "demo", "--id", "1", "--name", "演示用户",
           "--cost", "min"},
          password + "\n") != 0 ||
      Run({KW_DEVSERVER, "accbook", "add", "--state", state.string(), "--id", "01", "--name", "演示帐套"}) != 0) {
    std::fprintf(stderr, "kw-road: the dev server's state could not be prepared\n");
    return 1;
  }
  QJsonObject start;
  const pid_t server = StartServer(state, start);
  const int port = start.value("listen").toArray().at(0).toObject().value("port").toInt();
  if (server <= 0 || port == 0) {
    std::fprintf(stderr, "kw-road: the dev server did not start\n");
    return 1;
  }
  std::printf("kw-road: dev server on 127.0.0.3:%d; 127.0.0.2:1 refuses connections\n", port);

  using namespace fakecontrol;
  FakeControl control({{HostText("127.0.0.2", 1, "127.0.0.2", 21, "http://127.0.0.2/bs"),
                        HostText("127.0.0.3", port, "127.0.0.3", 21, "http://127.0.0.3/bs")},
                       InitText("127.0.0.2", false, 5150, 21, "/bs"),
                       LoginText("demo", password, "01")});
  const fs::path log = out / "road-core.log";
  const std::vector<std::string> env{"XDG_CACHE_HOME=" + (out / "road-cache").string(),
                                     std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR"),
                                     "KWBS_CLOSE_TIMER_MS=2000"};
  if (!control.StartCore(KW_CORE, env, log)) {
    std::fprintf(stderr, "kw-road: KwBSCore could not be started\n");
    ::kill(server, SIGTERM);
    return 1;
  }
  std::printf("kw-road: KwBSCore started (process %d); its state changes:\n", control.CorePid());
  size_t shown = 0;
  int result = 1;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const auto lines = control.LogLines();
    for (; shown < lines.size(); ++shown)
      if (lines[shown].find("state") != std::string::npos || lines[shown].find("connect") != std::string::npos ||
          lines[shown].find("OnClientExecute") != std::string::npos)
        std::printf("  %s\n", lines[shown].c_str());
    std::fflush(stdout);
    for (const std::string& line : lines)
      if (line.find("-> 5 (logged in)") != std::string::npos) {
        result = 0;
        app.quit();
      }
  });
  watch.start(50);
  QTimer::singleShot(30000, &app, [&] { app.quit(); });
  app.exec();
  control.Post(win::WM_CLOSE);
  control.WaitExit(5000);
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  std::printf(result == 0 ? "kw-road: logged in after failing over; the core has ended\n"
                          : "kw-road: the core did not log in within 30 s (see %s)\n",
              log.c_str());
  return result;
}
