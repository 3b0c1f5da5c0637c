// kw-road: the system's main road, shown. A page script drives the browser
// control KwBSClient.Main; the control starts KwBSCore and hands it the
// servers and credentials; the core fails over from a refusing server to the
// dev server, logs in and opens the sample module's window.
//
// The page is kwbs-script running the page script a line at a time (the
// control registered beforehand with kwbs-script --register). The script's
// variables host, port and url name the dev server; password is read from
// its file by kwbs-script, so it is on no command line. The line that asks
// for a module window goes once the core has logged in; once it is answered, kw-road waits for the window, saves
// the screen as <out>/module-window.png, kills the core and waits until the
// control has started a new one that has logged in again; then the rest of
// the script runs (Logout, Unload). Without a display an Xvfb screen of its
// own is used. What the control and the cores write goes to
// <out>/road-transcript.log; the lines that tell the road are printed.
//
// KWBS_MODULE_KEYS (the keys of the module signatures) is handed down to the
// core through the script host's environment.
//
//   kw-road out-folder host port password-file page-script
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTimer>

#include <signal.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "examples/demo/demo_session.h"
#include "examples/modules/sample_log.h"
#include "platform/win/window.h"

namespace fs = std::filesystem;

namespace {

// Long enough for a loaded machine; every wait ends as soon as its effect is there.
constexpr int kAnswerMs = 60000;
constexpr int kWindowMs = 90000;
constexpr int kRestartMs = 60000;

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Runs the Qt loop until done() or timeoutMs; done().
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= timeoutMs)
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  return true;
}

// The page: kwbs-script with its standard input fed a line at a time. Its
// answers are read from standard output; its standard error (the control's
// debug output, and that of the cores, which inherit it) goes to the
// transcript, and the lines that tell the road are printed as they come.
class Page {
public:
  explicit Page(const fs::path& transcript) : transcript_(transcript) {
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] {
      while (process_.canReadLine())
        answers_.push_back(process_.readLine().trimmed().toStdString());
    });
    QObject::connect(&process_, &QProcess::readyReadStandardError, [this] { TakeDebugOutput(); });
  }
  ~Page() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }

  QProcess& process() { return process_; }
  bool Start(const QStringList& arguments) {
    clock_.start();
    process_.start(KW_SCRIPT_HOST, arguments);
    return process_.waitForStarted(10000);
  }
  // Sends one line of the script; its answer, "" when none came in time.
  std::string Run(const std::string& line) {
    std::printf("page> %s\n", line.c_str());
    process_.write(QByteArray::fromStdString(line + "\n"));
    std::string answer;
    if (WaitFor([&] { return !answers_.empty() || process_.state() == QProcess::NotRunning; }, kAnswerMs) &&
        !answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
    std::printf("      %s\n", answer.empty() ? "(no answer)" : answer.c_str());
    std::fflush(stdout);
    return answer;
  }
  // Ends the script: the page goes, and the control with it. Its exit status.
  int Finish() {
    process_.closeWriteChannel();
    WaitFor([&] { return process_.state() == QProcess::NotRunning; }, kRestartMs);
    TakeDebugOutput();
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit
               ? process_.exitCode()
               : -1;
  }
  std::size_t Count(const std::string& part) const {
    std::size_t n = 0;
    for (const std::string& line : lines_)
      n += Contains(line, part.c_str());
    return n;
  }

private:
  void TakeDebugOutput() {
    pending_ += process_.readAllStandardError().toStdString();
    std::size_t end;
    while ((end = pending_.find('\n')) != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      // Seconds since the page started, so that the transcript shows how long each step took.
      char stamp[24];
      std::snprintf(stamp, sizeof stamp, "%8.3f ", static_cast<double>(clock_.elapsed()) / 1000);
      transcript_ << stamp << line << '\n';
      // The core's state changes, refused and made connections, the control's replays and restarts.
      if (Contains(line, "TvxClientMgr: state") || Contains(line, "onnect") || Contains(line, "TvxAppHandler::") ||
          Contains(line, "TvxWebClientMgr::OnCoreReady"))
        std::printf("  %s%s\n", stamp, line.c_str());
      lines_.push_back(std::move(line));
    }
    transcript_.flush();
    std::fflush(stdout);
  }

  QProcess process_;
  QElapsedTimer clock_;
  std::ofstream transcript_;
  std::deque<std::string> answers_;
  std::string pending_;
  std::vector<std::string> lines_;
};

// The running core: the process that owns the window of class "KwBSCore.exe".
pid_t CorePid() {
  win::DWORD pid = 0;
  if (const win::HWND core = win::FindWindow("KwBSCore.exe", std::nullopt))
    win::GetWindowThreadProcessId(core, &pid);
  return static_cast<pid_t>(pid);
}

// Waits for the module window and pictures it; false when it did not open.
bool PictureModuleWindow(Page& page, const fs::path& out, const fs::path& sampleLog) {
  if (!WaitFor([&] { return !kwsample::Events(sampleLog, "show").empty(); }, kWindowMs)) {
    std::printf("kw-road: the module window did not open in time\n");
    return false;
  }
  const QString window = kwsample::Events(sampleLog, "show").front().value("handle").toString();
  std::printf("kw-road: the module window is open (window %s)\n", window.toUtf8().constData());
  // The core announces it to the control, which has the core bring it to the top.
  const std::string raised = "ActivateWindow() - window " + window.toStdString() + " brought to the top";
  if (!WaitFor([&] { return page.Count(raised) > 0; }, kAnswerMs)) {
    std::printf("kw-road: the control did not bring the module window to the top\n");
    return false;
  }
  std::printf("kw-road: the control brought it to the top at the core's request\n");
  if (!demo::DemoSession::CanPicture())
    return true;
  // Pictured once it is painted; a moment later, so that its last paint is in.
  const fs::path picture = out / "module-window.png";
  bool saved = WaitFor([&] { return demo::DemoSession::SavePainted(picture); }, kWindowMs);
  if (saved) {
    QElapsedTimer settle;
    settle.start();
    WaitFor([&] { return settle.elapsed() >= 300; }, 1000);
    saved = demo::DemoSession::SavePainted(picture);
  }
  std::printf("kw-road: %s %s\n", picture.c_str(), saved ? "written" : "could not be written");
  return saved;
}

// Kills the core and waits for the control to start another that logs in
// again; false when it does not.
bool KillAndWaitForTheRestart(Page& page, const fs::path& sampleLog) {
  const pid_t core = CorePid();
  if (core <= 0) {
    std::printf("kw-road: no core to kill\n");
    return false;
  }
  const std::size_t logins = page.Count("-> 5 (logged in)");
  std::printf("kw-road: the core (process %d) is killed\n", core);
  QElapsedTimer clock;
  clock.start();
  ::kill(core, SIGKILL);
  if (!WaitFor([&] { return page.Count("-> 5 (logged in)") > logins; }, kRestartMs)) {
    std::printf("kw-road: no new core logged in within %d s\n", kRestartMs / 1000);
    return false;
  }
  std::printf("kw-road: a new core (process %d) is logged in again %lld ms after the kill; the window request "
              "was not asked again (%zu module window%s opened)\n",
              CorePid(), static_cast<long long>(clock.elapsed()), kwsample::Events(sampleLog, "show").size(),
              kwsample::Events(sampleLog, "show").size() == 1 ? "" : "s");
  return kwsample::Events(sampleLog, "show").size() == 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: kw-road out-folder host port password-file page-script\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const std::string host = argv[2];
  const int port = std::atoi(argv[3]);
  const fs::path passwordFile = fs::absolute(argv[4]);
  std::ifstream scriptFile(argv[5]);
  if (port <= 0 || !scriptFile) {
    std::fprintf(stderr, "kw-road: no dev server port or no page script\n");
    return 2;
  }
  fs::create_directories(out);
  demo::DemoSession session("kw-road", out / "road-run");
  QGuiApplication app(argc, argv);

  const fs::path sampleLog = out / "road-module.log";
  fs::remove(sampleLog);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CACHE_HOME", QString::fromStdString((out / "road-cache").string()));
  environment.insert("KWSAMPLE_LOG", QString::fromStdString(sampleLog.string()));
  Page page(out / "road-transcript.log");
  page.process().setProcessEnvironment(environment);
  std::printf("kw-road: dev server on %s:%d; 127.0.0.2:1 refuses connections\n", host.c_str(), port);
  const QString url = QString::fromStdString("http://" + host + "/bs");
  if (!page.Start({"--verbose", "--set", QString::fromStdString("host=\"" + host + "\""), "--set",
                   "port=" + QString::number(port), "--set", "url=\"" + url + "\"", "--set-file",
                   "password=" + QString::fromStdString(passwordFile.string()), "-"})) {
    std::fprintf(stderr, "kw-road: kwbs-script could not be started\n");
    return 1;
  }

  bool ok = true;
  std::string line;
  while (ok && std::getline(scriptFile, line)) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line.compare(first, 2, "//") == 0)
      continue;
    // A user asks for a window once the page shows the login done; asked
    // earlier, the core would answer with a box that it is still connecting.
    const bool asksWindow = Contains(line, ".ShowForm(");
    if (asksWindow && !WaitFor([&] { return page.Count("-> 5 (logged in)") > 0; }, kRestartMs)) {
      std::printf("kw-road: the core did not log in within %d s\n", kRestartMs / 1000);
      ok = false;
      break;
    }
    const std::string answer = page.Run(line);
    ok = answer == "ok" || answer.rfind("= ", 0) == 0;
    if (ok && asksWindow)
      ok = PictureModuleWindow(page, out, sampleLog) && KillAndWaitForTheRestart(page, sampleLog);
  }
  const int status = page.Finish();
  const bool ended = WaitFor([] { return CorePid() == 0; }, kRestartMs);
  if (page.Count("did not end within") > 0)
    std::printf("kw-road: the core did not end in order within the control's limit; the control killed it\n");
  if (ok && status == 0 && ended) {
    std::printf("kw-road: the page logged in through the control, the module window opened, a killed core came "
                "back logged in, and Logout and Unload ended the core (transcript: %s)\n",
                (out / "road-transcript.log").c_str());
    return 0;
  }
  std::printf("kw-road: the road failed%s (script host status %d; transcript: %s)\n",
              ended ? "" : ", and a core is still running", status, (out / "road-transcript.log").c_str());
  return 1;
}
