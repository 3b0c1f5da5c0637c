// The road from a page to the server: the test plays the page (an apartment,
// KwBSClient.Main made by its ProgID), the control keeps the real core
// running, and the dev server records what reaches it.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "client_control/kwbs_client.h"
#include "examples/modules/sample_log.h"
#include "platform/base/debug_output.h"
#include "platform/base/environment.h"
#include "platform/base/registry.h"
#include "platform/com/activation.h"
#include "platform/com/bstr.h"
#include "platform/com/object.h"
#include "platform/vcl/forms.h"
#include "platform/win/win.h"
#include "platform/win/win_test_runtime.h"
#include "platform/win/win_test_support.h"
#include "tests/support/devserver_process.h"

KW_COM_LIBRARY_COUNT()

namespace {

namespace fs = std::filesystem;
using win::test::WaitUntil;

// The window layer fixes its runtime folder at first use: one for the run.
const auto* const runtimeFolder = ::testing::AddGlobalTestEnvironment(new win::test::PrivateRuntimeFolder);

// A core restarted on a machine busy with parallel builds and tests can take
// longer than the usual 10 s to come back; the waits end as soon as it does.
constexpr int kLoadedMachineMs = 30000;

class ControlRoad : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kw-control-road-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    sys::SetEnvText("XDG_CACHE_HOME", (folder_ / "cache").string());
    sys::SetEnvText("KWBS_KEEPER_BACKOFF_MS", "100");
    // The core's orderly end may take longer than its 5 s on a loaded machine.
    sys::SetEnvText("KWBS_KEEPER_STOP_MS", "30000");
    sys::SetRegistryFolder(folder_ / "registry");
    previousBox_ = vcl::SetMessageBoxHandler([](const vcl::MessageBoxRequest&) { return vcl::IDOK; });

    server_ = std::make_unique<devtest::DevServerProcess>(folder_ / "state");
    server_->AddUser("zhang", "1001", "correct horse");
    server_->AddAccBook("01", "演示帐套");
    devtest::DevServerProcess::Options options;
    if (serveModules_) {
      // The signed sample modules, with the catalogue that gives rights on them.
      fs::create_directories(folder_ / "modules");
      for (const auto& entry : fs::directory_iterator(KW_MODULES_DIR))
        if (entry.is_regular_file())
          fs::copy_file(entry.path(), folder_ / "modules" / entry.path().filename());
      std::ifstream catalogue(KW_CATALOGUE_SQL);
      server_->RunSql(std::string((std::istreambuf_iterator<char>(catalogue)), std::istreambuf_iterator<char>()));
      devtest::WriteModuleKeys(std::string(KW_MODULES_KEY) + ".pub", folder_ / "module-keys");
      sys::SetEnvText("KWBS_MODULE_KEYS", (folder_ / "module-keys").string());
      sys::SetEnvText("KWSAMPLE_LOG", (folder_ / "kwsample.log").string());
      options.Modules = folder_ / "modules";
      options.BlockSize = 64 << 10;
    }
    server_->Start(options);

    ASSERT_EQ(com::RegisterServerLibrary(KW_CONTROL_LIBRARY), com::S_OK);
    ASSERT_TRUE(com::SUCCEEDED(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED)));
    com::CLSID clsid;
    const std::u16string progId = u"KwBSClient.Main";
    ASSERT_EQ(com::CLSIDFromProgID(progId.c_str(), &clsid), com::S_OK);
    ASSERT_EQ(com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, IID_IMain, main_.PutVoid()),
              com::S_OK);
  }
  void TearDown() override {
    if (main_)
      main_->Unload();
    main_ = {};
    com::CoUninitialize();
    server_.reset();
    vcl::SetMessageBoxHandler(previousBox_);
    sys::SetRegistryFolder({});
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // What a page does first: its server and its user.
  void Begin() {
    const com::Bstr host(server_->Host()), postfix("/bs"), code("zhang"), password("correct horse"), book("01");
    ASSERT_EQ(main_->Init(host.Get(), 1, server_->Port(), 21, postfix.Get()), com::S_OK);
    ASSERT_EQ(main_->Login(code.Get(), password.Get(), book.Get()), com::S_OK);
    ASSERT_TRUE(WaitLogins(1));
  }

  // The parameters the sample module's entry was called with, in order.
  std::vector<std::string> SampleCalls() const {
    std::vector<std::string> params;
    for (const QJsonObject& call : kwsample::Events(folder_ / "kwsample.log", "call"))
      params.push_back(call.value("param").toString().toStdString());
    return params;
  }
  void ShowForm(int code, const char* param) {
    const com::Bstr text(param);
    ASSERT_EQ(main_->ShowForm(code, text.Get(), 0, 0), com::S_OK);
  }

  // The record's lines, for a failure's message.
  std::string RecordText() const {
    std::string text;
    for (const auto& line : server_->Record())
      text += QJsonDocument(line).toJson(QJsonDocument::Compact).toStdString() + "\n";
    return text;
  }
  std::size_t Logins() const { return server_->Messages("in", "300303").size(); }
  bool WaitLogins(std::size_t n, int timeoutMs = 20000) {
    return WaitUntil([&] { return Logins() >= n; }, timeoutMs);
  }
  std::size_t Accepted() const {
    std::size_t n = 0;
    for (const auto& line : server_->Record())
      n += line.value("event").toString() == "accepted";
    return n;
  }

  // The server has seen a connection close (the core's, as it logs out or ends).
  bool WaitConnectionClosed() const {
    return WaitUntil([&] {
      for (const auto& line : server_->Record())
        if (line.value("event").toString() == "closed")
          return true;
      return false;
    }, kLoadedMachineMs);
  }

  qint64 LatestConnection() const {
    qint64 latest = -1;
    for (const auto& line : server_->Record())
      if (line.value("event").toString() == "accepted")
        latest = std::max(latest, line.value("conn").toInteger());
    return latest;
  }

  // The running core: its window is the one of class "KwBSCore.exe".
  pid_t CorePid() const {
    win::DWORD pid = 0;
    win::GetWindowThreadProcessId(win::FindWindow("KwBSCore.exe", std::nullopt), &pid);
    return static_cast<pid_t>(pid);
  }
  // The control's window, as the core was told it.
  win::HWND ControlWindow(pid_t core) const {
    std::ifstream in("/proc/" + std::to_string(core) + "/cmdline");
    std::string argument;
    while (std::getline(in, argument, '\0'))
      if (argument.rfind("-H", 0) == 0)
        return std::stoull(argument.substr(2));
    return 0;
  }

  bool serveModules_ = false;
  fs::path folder_;
  std::unique_ptr<devtest::DevServerProcess> server_;
  com::ComPtr<IMain> main_;
  vcl::MessageBoxHandler previousBox_;
};

TEST_F(ControlRoad, AKilledCoreIsBackAndLoggedInAgainAndQuickKillsAreSpacedByTheBackOff) {
  Begin();
  sys::ScopedDebugCapture log;
  pid_t core = CorePid();
  ASSERT_GT(core, 0);
  QElapsedTimer clock;
  clock.start();
  ASSERT_EQ(::kill(core, SIGKILL), 0);
  ASSERT_TRUE(WaitLogins(2));
  std::printf("killed core logged in again after %lld ms\n", static_cast<long long>(clock.elapsed()));
  EXPECT_NE(CorePid(), core);
  EXPECT_EQ(Logins(), 2u) << RecordText();

  // Killed twice more as soon as it is back: each start waits longer.
  std::size_t loginsBeforeLast = 0;
  for (int k = 2; k <= 3; ++k) {
    core = CorePid();
    ASSERT_EQ(::kill(core, SIGKILL), 0);
    ASSERT_TRUE(WaitUntil([&] { return log.Contains("fast exit " + std::to_string(k) + " in a row"); })) << k;
    loginsBeforeLast = Logins();  // the next core is not started yet: it waits out the back-off
    ASSERT_TRUE(WaitUntil([&] { return CorePid() != 0 && CorePid() != core; })) << k;
  }
  for (const auto& line : log.Lines())
    if (line.find("fast exit") != std::string::npos)
      std::printf("%s\n", line.c_str());
  // The last core, left alone, logs in.
  EXPECT_TRUE(WaitLogins(loginsBeforeLast + 1));
}

class ControlRoadWithModules : public ControlRoad {
protected:
  void SetUp() override {
    serveModules_ = true;
    ControlRoad::SetUp();
  }
};

// A window request that a core has taken is not asked again of the core
// that replaces it: the new core opens only what is asked after it is back.
TEST_F(ControlRoadWithModules, AWindowRequestIsNotRepeatedAfterTheCoreIsKilled) {
  Begin();
  ShowForm(1200, "first");
  ASSERT_TRUE(WaitUntil([&] { return SampleCalls().size() == 1; }, 60000)) << "no module window";
  ASSERT_EQ(::kill(CorePid(), SIGKILL), 0);
  ASSERT_TRUE(WaitLogins(2));
  ShowForm(1200, "second");
  ASSERT_TRUE(WaitUntil([&] { return SampleCalls().size() >= 2; }, 60000));
  EXPECT_EQ(SampleCalls(), (std::vector<std::string>{"first", "second"}));
}

// A module window that the core opens is announced to the control (its
// WM_CORE_ACTIVATE names the window); the control, finding the window its
// core's, has the core bring it to the top, and the window is active.
TEST_F(ControlRoadWithModules, AnOpenedModuleWindowIsBroughtToTheTopThroughTheControl) {
  Begin();
  sys::ScopedDebugCapture log;
  ShowForm(1200, "top");
  const fs::path sampleLog = folder_ / "kwsample.log";
  ASSERT_TRUE(WaitUntil([&] { return !kwsample::Events(sampleLog, "show").empty(); }, 60000)) << "no module window";
  const QString window = kwsample::Events(sampleLog, "show").front().value("handle").toString();
  EXPECT_TRUE(WaitUntil([&] {
    return log.Contains("ActivateWindow() - window " + window.toStdString() + " brought to the top");
  }, kLoadedMachineMs));
  EXPECT_FALSE(log.Contains("ActivateWindow() ignored"));
  EXPECT_TRUE(WaitUntil([&] {
    for (const QJsonObject& activated : kwsample::Events(sampleLog, "activate"))
      if (activated.value("handle").toString() == window)
        return true;
    return false;
  }, kLoadedMachineMs));
}

TEST_F(ControlRoad, AfterALogoutARestartedCoreStaysLoggedOut) {
  Begin();
  ASSERT_EQ(main_->Logout(), com::S_OK);
  const pid_t first = CorePid();
  const std::size_t connections = Accepted();
  // Wait for the logout to be processed by the core before killing it.
  ASSERT_TRUE(WaitConnectionClosed());
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // The new core is handed the server again and connects; the login it
  // would send follows its first exchange at once.
  ASSERT_TRUE(WaitUntil([&] { return Accepted() > connections; }, kLoadedMachineMs));
  const qint64 latest = LatestConnection();
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& line : server_->Messages("out"))
      if (line.value("conn").toInteger() == latest)
        return true;
    return false;
  }, kLoadedMachineMs));
  // A login, had it been replayed, would come within this bounded look.
  WaitUntil([&] { return Logins() > 1; }, 1500);
  EXPECT_EQ(Logins(), 1u);
}

TEST_F(ControlRoad, UnloadEndsTheCoreInOrderAndItsConnectionCloses) {
  Begin();
  const pid_t core = CorePid();
  sys::ScopedDebugCapture log;
  ASSERT_EQ(main_->Unload(), com::S_OK);
  EXPECT_NE(::kill(core, 0), 0);
  EXPECT_FALSE(log.Contains("did not end within"));
  ASSERT_TRUE(WaitConnectionClosed());
}

// The core's own message fetch after the login is never answered, so it
// waits in a nested loop. Closed by the control (after a logout, or with the
// fetch still waiting), the core ends in order: the keeper never has to kill it.
class ControlRoadWithAWaitingFetch : public ControlRoad {
protected:
  void BeginAndLeaveTheFetchWaiting() {
    ASSERT_TRUE(server_->Admin({{"cmd", "fault"}, {"kind", "drop-request"}, {"op", "103101"}}).value("ok").toBool());
    Begin();
    ASSERT_TRUE(WaitUntil([&] { return !server_->Messages("in", "103101").empty(); }, kLoadedMachineMs));
  }
  void ExpectAnOrderlyEnd() {
    const pid_t core = CorePid();
    sys::ScopedDebugCapture log;
    ASSERT_EQ(main_->Unload(), com::S_OK);
    EXPECT_NE(::kill(core, 0), 0);
    EXPECT_FALSE(log.Contains("did not end within"));
  }
};

TEST_F(ControlRoadWithAWaitingFetch, ClosedWhileTheFetchWaitsTheCoreEndsInOrder) {
  BeginAndLeaveTheFetchWaiting();
  ExpectAnOrderlyEnd();
}

TEST_F(ControlRoadWithAWaitingFetch, ALogoutEndsTheWaitingFetchAndTheCoreEndsInOrder) {
  BeginAndLeaveTheFetchWaiting();
  ASSERT_EQ(main_->Logout(), com::S_OK);
  ASSERT_TRUE(WaitConnectionClosed());
  ExpectAnOrderlyEnd();
}

TEST_F(ControlRoad, AForeignReadyGetsNothing) {
  Begin();
  const win::HWND control = ControlWindow(CorePid());
  ASSERT_NE(control, 0u);
  const fs::path record = folder_ / "foreign.txt";
  sys::ScopedDebugCapture log;
  win::PROCESS_INFORMATION foreign;
  std::vector<std::string> env = {"KWBS_TEST_CORE_RECORD=" + record.string(),
                                  "XDG_RUNTIME_DIR=" + sys::GetEnvText("XDG_RUNTIME_DIR")};
  ASSERT_TRUE(win::CreateProcess(KW_TEST_CORE, {"-H" + std::to_string(control)}, env, "", foreign));
  ASSERT_TRUE(WaitUntil([&] { return log.Contains("OnCoreReady() ignored"); }));
  std::ifstream in(record);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all.find("copydata"), std::string::npos);
  EXPECT_EQ(Logins(), 1u);
  win::TerminateProcess(foreign.hProcess, 0);
  win::WaitForSingleObject(foreign.hProcess, win::INFINITE);
  win::CloseHandle(foreign.hProcess);
}

} // namespace

namespace {

// The page is a script now: kwbs-script registers the control, makes it by
// its ProgID and calls it line by line, the Qt loop alive between lines.
TEST(ScriptRoad, APageScriptLogsInThroughTheControlAndItsEndEndsTheCore) {
  std::string pattern = (fs::temp_directory_path() / "kw-script-road-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path folder = pattern;
  devtest::DevServerProcess server(folder / "state");
  server.AddUser("zhang", "1001", "correct horse");
  server.AddAccBook("01", "演示帐套");
  server.Start();

  QProcess host;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((folder / "config").string()));
  environment.insert("XDG_CACHE_HOME", QString::fromStdString((folder / "cache").string()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  environment.insert("KWBS_KEEPER_STOP_MS", "30000");
  host.setProcessEnvironment(environment);
  host.start(KW_SCRIPT_HOST, {"--register", KW_CONTROL_LIBRARY, "--set", "port=" + QString::number(server.Port()),
                              "-"});
  ASSERT_TRUE(host.waitForStarted(10000));
  const auto answer = [&] {
    while (!host.canReadLine())
      if (!host.waitForReadyRead(20000))
        return std::string();
    return host.readLine().trimmed().toStdString();
  };
  const std::string lines[] = {
      "var main = new KwBSClient.Main",
      "main.Init(\"" + server.Host() + "\", 1, port, 21, \"/bs\")",
      "main.Login(\"zhang\", \"correct horse\", \"01\")",
  };
  for (const auto& line : lines) {
    host.write(QByteArray::fromStdString(line + "\n"));
    EXPECT_EQ(answer(), "ok") << line;
  }
  EXPECT_TRUE(server.WaitFor([](const devtest::RecordLines& record) {
    for (const auto& line : record)
      if (line.value("dir").toString() == "in" && line.value("op").toString() == "300303")
        return true;
    return false;
  }, std::chrono::seconds(20)));

  // A refused argument stops the script as a page's script stops; the page
  // goes, and the core with it.
  host.write("main.ShowForm(1240302, \"a\\nb\", 0, 1)\n");
  EXPECT_EQ(answer(), "error 0x80020009 KwBSClient.Main: 参数sParam含有不允许的控制字符");
  host.closeWriteChannel();
  ASSERT_TRUE(host.waitForFinished(40000));
  EXPECT_EQ(host.exitCode(), 1);
  EXPECT_TRUE(server.WaitFor([](const devtest::RecordLines& record) {
    for (const auto& line : record)
      if (line.value("event").toString() == "closed")
        return true;
    return false;
  }));
  server.Stop();
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

} // namespace
