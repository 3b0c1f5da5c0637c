/*
 * Tests the script host in two ways: in process, through Transcript, which gathers the answers in
 * a string, and as a child process driven over stdin and stdout with QProcess. The in-process
 * fixture enters a COM apartment and registers the test server library before each test, and keeps
 * registrations under a scoped folder. The process fixture points XDG_CONFIG_HOME at its own test
 * folder, so a registration made by one run is seen by later runs in the same test, and it runs Qt
 * offscreen. Each case checks both the exact answer lines and the exit status.
 */
#include "scripthost/host.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <fstream>

#include "platform/base/registry.h"
#include "platform/base/test_folder.h"

namespace scripthost {
namespace {

using sys::testing_support::TestFolder;
// Paths from compile-time definitions: the test server library that tests register, and the host
// executable that the process tests start.
const QString kLibrary = KW_COM_TEST_LIBRARY;
const QString kHost = KW_SCRIPT_HOST;

class ScriptHostTest : public testing::Test {
 protected:
  void SetUp() override {
    // Each test registers the library afresh into the scoped store; TearDown leaves the apartment
    // entered here.
    ASSERT_EQ(com::CoInitializeEx(nullptr, com::COINIT_APARTMENTTHREADED), com::S_OK);
    ASSERT_EQ(com::RegisterServerLibrary(kLibrary.toStdString()), com::S_OK);
  }
  void TearDown() override { com::CoUninitialize(); }

  // Runs a script in this process: its answers, one per line, and the status.
  std::string Transcript(std::string_view script, int& status) {
    std::string lines;
    // Each answer is appended with a newline, so a whole run can be compared as one string.
    Host host([&](std::string_view line) { (lines += line) += "\n"; });
    status = host.RunScript(script);
    return lines;
  }

  TestFolder folder_;
  // Built from folder_.path(), so it must stay declared after folder_, because members are
  // initialised in declaration order.
  sys::ScopedRegistryFolder store_{folder_.path()};
};

TEST_F(ScriptHostTest, Transcripts) {
  struct Case {
    std::string_view script;
    std::string_view answers;
    int status;
  } cases[] = {
      {"var p = new KwComTest.Probe\n"
       "print p.Add(2, 40)\n"
       "p.Name = \"探针\"\n"
       "print p.name\n"
       "print p.Concat(\"a\\u0000b\", 1.5)\n"
       "var n = p.Serial\n"
       "print n\n"
       "p.Flag = \"true\"\n"
       "print p.Flag\n"
       "print p.Ratio\n"
       "var q = new {6A1F3E2C-8B4D-4C9A-9E21-5D7B0C3F4A10}\n"
       "var self = q.Self()\n"
       "print q.Same(self)\n"
       "print p.Same(self)\n"
       "release q\n"
       "print self.Describe(null)\n"
       "print self\n"
       "wait 1\n",
       "ok\n= 42\nok\n= \"探针\"\n= \"a\\u0000b1.5\"\nok\n= 1\nok\n= true\n= 0.0\nok\nok\n= true\n= false\nok\n"
       "= \"VT_NULL\"\n= [object]\nok\n",
       kStatusOk},
      // a failing member stops the run, as a page script stops
      {"var p = new KwComTest.Probe\np.Fail(\"出错了\")\nprint 1\n",
       "ok\nerror 0x80020009 KwComTest.Probe: 出错了\n", kStatusFailed},
      {"var p = new KwComTest.Probe\nprint p.GbkLength(\"한\")\n",
       "ok\nerror 0x80020009 KwComTest.Probe: 文本含有GBK无法表示的字符\n", kStatusFailed},
      {"var p = new KwComTest.Probe\np.Serial = 1\n", "ok\nerror 0x80020003 p.Serial: member not found\n",
       kStatusFailed},
      {"var p = new KwComTest.Probe\np.Nothing()\n", "ok\nerror 0x80020006 p.Nothing: unknown name\n",
       kStatusFailed},
      {"var p = new KwComTest.Probe\np.Add(1, \"x\")\n",
       "ok\nerror 0x80020005 p.Add: type mismatch in argument 2\n", kStatusFailed},
      {"var p = new KwComTest.Probe\np.Add(1)\n", "ok\nerror 0x8002000E p.Add: wrong number of arguments\n",
       kStatusFailed},
      {"var p = new KwComTest.Nothing\n", "error 0x800401F3 KwComTest.Nothing: invalid class string\n",
       kStatusFailed},
      {"var p = new {00000000-1111-2222-3333-444444444444}\n",
       "error 0x80040154 {00000000-1111-2222-3333-444444444444}: class not registered\n", kStatusFailed},
      {"print x.Add(1, 2)\n", "error line 1 col 7: no variable 'x'\n", kStatusFailed},
      {"var p = new KwComTest.Probe\nprint p.Add(y, 2)\n", "ok\nerror line 2 col 13: no variable 'y'\n",
       kStatusFailed},
      {"var p = new KwComTest.Probe\nvar n = p.Serial\nn.Add(1, 2)\n",
       "ok\nok\nerror line 3 col 1: 'n' is not an object\n", kStatusFailed},
      {"release nothing\n", "error line 1 col 9: no variable 'nothing'\n", kStatusFailed},
      // a file is parsed whole before anything runs
      {"var p = new KwComTest.Probe\nprint p.Add(1, 2)\np.Add(1,\n", "error line 3 col 9: expected a value\n",
       kStatusSyntax},
  };
  // Each case gets a new Host, so no variables carry over between cases.
  for (const Case& c : cases) {
    int status = -1;
    EXPECT_EQ(Transcript(c.script, status), c.answers) << c.script;
    EXPECT_EQ(status, c.status) << c.script;
  }
}

TEST_F(ScriptHostTest, SetGivesVariables) {
  std::string lines;
  Host host([&](std::string_view line) { (lines += line) += "\n"; });
  // Quoted text stays text: "0001" prints back quoted, not as the number 1.
  EXPECT_TRUE(host.SetVariable("code=\"0001\""));
  EXPECT_TRUE(host.SetVariable("n=7"));
  EXPECT_FALSE(host.SetVariable("bad"));
  EXPECT_FALSE(host.SetVariable("var=1"));
  EXPECT_FALSE(host.SetVariable("x=y"));
  EXPECT_FALSE(host.SetVariable("x=\"open"));
  EXPECT_EQ(host.RunScript("print code\nprint n\n"), kStatusOk);
  EXPECT_EQ(lines,
            "error --set bad: expected NAME=VALUE\nerror --set var=1: expected NAME=VALUE\n"
            "error --set x: expected a value\nerror --set x: unterminated text\n= \"0001\"\n= 7\n");
}

// The host as a process, as tests and a browser bridge drive it.
class ScriptHostProcessTest : public testing::Test {
 protected:
  void Start(QStringList arguments) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The host's configuration goes under the test folder, so registrations from one Run carry to
    // the next within a test and to no other test.
    environment.insert("XDG_CONFIG_HOME", QString::fromStdString(folder_.path().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    process_.setProcessEnvironment(environment);
    process_.start(kHost, arguments);
    ASSERT_TRUE(process_.waitForStarted(10000));
  }
  // The next answer; "" when none comes in time.
  std::string Answer() {
    // Waits for a whole line; on a 10 second timeout it returns "", so the expectation fails
    // instead of hanging.
    while (!process_.canReadLine())
      if (!process_.waitForReadyRead(10000)) return {};
    return process_.readLine().trimmed().toStdString();
  }
  int Finish() {
    // Closing stdin ends the host's input, so it exits with its status as the exit code.
    process_.closeWriteChannel();
    EXPECT_TRUE(process_.waitForFinished(10000));
    return process_.exitCode();
  }
  // All input is written at once and stdout is read only after the process exits.
  std::string Run(QStringList arguments, const QByteArray& input, int& status) {
    Start(std::move(arguments));
    process_.write(input);
    status = Finish();
    return process_.readAllStandardOutput().toStdString();
  }

  TestFolder folder_;
  QProcess process_;
};

TEST_F(ScriptHostProcessTest, PipeAnswersEachLineBeforeTheNext) {
  Start({"--register", kLibrary, "-"});
  const std::pair<const char*, const char*> dialogue[] = {
      {"var p = new KwComTest.Probe", "ok"},
      {"p.Name = \"one\"", "ok"},
      {"// nothing to answer", nullptr},
      {"print p.Name", "= \"one\""},
      {"wait 20", "ok"},
      {"print p.Add(1, 1)", "= 2"},
  };
  // Each answer is awaited before the next line is written, which proves the host answers a piped
  // line without waiting for the end of input. The comment line gets no answer.
  for (const auto& [line, answer] : dialogue) {
    process_.write(QByteArray(line) + "\n");
    if (answer) {
      EXPECT_EQ(Answer(), answer) << line;
    }
  }
  process_.write("print p.Fail(\"x\")\nprint 1\n");
  EXPECT_EQ(Answer(), "error 0x80020009 KwComTest.Probe: x");
  EXPECT_EQ(Finish(), kStatusFailed);
  // The failure ends the process, so "print 1" is never answered.
  EXPECT_EQ(process_.readAllStandardOutput().toStdString(), "");  // nothing ran after the failure
}

TEST_F(ScriptHostProcessTest, ExitStatusesAndRegistrationOptions) {
  int status = -1;
  EXPECT_EQ(Run({"--register", kLibrary}, "", status), "");
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(Run({}, "var p = new KwComTest.Probe\nprint p.Add(2, 2)\n", status), "ok\n= 4\n");
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(Run({"--set", "a=20"}, "var p = new KwComTest.Probe\nprint p.Add(a, 2)", status), "ok\n= 22\n");
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(Run({}, "print 1\nprint (\nprint 2\n", status), "= 1\nerror line 2 col 7: expected a value\n");
  EXPECT_EQ(status, kStatusSyntax);
  EXPECT_EQ(Run({"--unregister", kLibrary}, "", status), "");
  EXPECT_EQ(status, kStatusOk);
  EXPECT_EQ(Run({}, "var p = new KwComTest.Probe\n", status),
            "error 0x800401F3 KwComTest.Probe: invalid class string\n");
  EXPECT_EQ(status, kStatusFailed);
  const std::string missing = (folder_ / "missing.so").string();
  // A library that cannot be loaded is reported on stdout with its error code and path, and the
  // status is kStatusFailed.
  EXPECT_NE(Run({"--register", QString::fromStdString(missing)}, "", status).find("error 0x8007007E " + missing),
            std::string::npos);
  EXPECT_EQ(status, kStatusFailed);
  // An unknown option gives the syntax status and writes nothing to stdout.
  EXPECT_EQ(Run({"--bogus"}, "", status), "");
  EXPECT_EQ(status, kStatusSyntax);
}

// A secret comes from a file, so that it is not on the command line.
TEST_F(ScriptHostProcessTest, SetFileGivesTheFilesFirstLine) {
  const auto file = folder_ / "secret";
  std::ofstream(file) << "pa\"ss 密码\r\nsecond line\n";
  int status = -1;
  // Only the first line is taken, without its "\r\n", and the quote inside it is escaped when
  // printed.
  EXPECT_EQ(Run({"--set-file", "p=" + QString::fromStdString(file.string())}, "print p\n", status),
            "= \"pa\\\"ss 密码\"\n");
  EXPECT_EQ(status, kStatusOk);
  const QString missing = QString::fromStdString((folder_ / "missing").string());
  // An unreadable file stops the host before it runs any input: nothing on stdout, the syntax
  // status, and a message on stderr.
  EXPECT_EQ(Run({"--set-file", "p=" + missing}, "print p\n", status), "");
  EXPECT_EQ(status, kStatusSyntax);
  EXPECT_NE(process_.readAllStandardError().toStdString().find("cannot read the file"), std::string::npos);
}

TEST_F(ScriptHostProcessTest, BoxesGoToStderrOffscreenWithTheDefaultAnswer) {
  int status = -1;
  Run({"--register", kLibrary}, "", status);
  // Offscreen, the box text goes to stderr and the call returns the default answer 1.
  EXPECT_EQ(Run({}, "var p = new KwComTest.Probe\nprint p.Box(\"继续吗?\")\n", status), "ok\n= 1\n");  // IDOK
  EXPECT_NE(process_.readAllStandardError().toStdString().find("box KwComTest: 继续吗?"), std::string::npos);
}

TEST_F(ScriptHostProcessTest, StayRunsUntilTerminated) {
  Start({"--stay", "-"});
  process_.write("print 1\n");
  EXPECT_EQ(Answer(), "= 1");
  process_.closeWriteChannel();  // the input ends; the host stays
  // With --stay the host outlives its input; the test expects it to end normally with status 0
  // when terminated.
  process_.terminate();
  ASSERT_TRUE(process_.waitForFinished(10000));
  EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(process_.exitCode(), kStatusOk);
}

TEST_F(ScriptHostProcessTest, AScriptFileIsParsedWholeBeforeItRuns) {
  const std::filesystem::path script = folder_ / "script.txt";
  {
    std::ofstream out(script);
    out << "var p = new KwComTest.Probe\nprint p.Add(1, 2)\nprint \"open\n";
  }
  int status = -1;
  Run({"--register", kLibrary}, "", status);
  EXPECT_EQ(Run({QString::fromStdString(script.string())}, "", status), "error line 3 col 7: unterminated text\n");
  EXPECT_EQ(status, kStatusSyntax);
}

}  // namespace
}  // namespace scripthost
