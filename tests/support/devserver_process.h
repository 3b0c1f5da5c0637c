// The dev server as a process for tests: state in the test's own folder,
// listeners on ports the system chooses, the start line read, fixtures added
// through its command line, admin commands over its socket, the record read
// back as JSON objects, and the process ended with the test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#ifndef KW_DEVSERVER_PATH
#error "link kw_test_devserver to get the server's path"
#endif

extern char** environ;

namespace devtest {

using namespace std::chrono_literals;
using RecordLines = std::vector<QJsonObject>;

// A finished child: its exit status and standard output.
struct RunResult {
  int Status = -1;
  std::string Out;
};

// Runs the program with the arguments (never a shell), input on its standard input.
inline RunResult RunProgram(const std::vector<std::string>& args, const std::string& input = "") {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    throw std::runtime_error("cannot start " + args[0]);
  }
  (void)!write(in[1], input.data(), input.size());
  close(in[1]);
  RunResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) result.Out.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Writes the core's module-keys file trusting the public key that "keygen"
// wrote (raw bytes): one line of hex digits.
inline void WriteModuleKeys(const std::filesystem::path& publicKey, const std::filesystem::path& keysFile) {
  std::ifstream in(publicKey, std::ios::binary);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char c; in.get(c);) {
    hex += kDigits[static_cast<unsigned char>(c) >> 4];
    hex += kDigits[static_cast<unsigned char>(c) & 15];
  }
  std::ofstream(keysFile) << hex << "\n";
}

class DevServerProcess {
 public:
  struct Options {
    std::vector<std::string> Listen{"127.0.0.1:0"};
    std::filesystem::path Modules;
    std::size_t BlockSize = 0;  // 0: the server's default
    std::vector<std::string> Faults;
    std::vector<std::string> Extra;
    bool Record = true;  // the record file (tests read it; benchmarks do without)
  };

  static std::string Binary() { return KW_DEVSERVER_PATH; }

  // The state lives in folder (created, 0700; removed by the caller).
  explicit DevServerProcess(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::create_directories(folder_);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  }
  ~DevServerProcess() { Stop(); }
  DevServerProcess(const DevServerProcess&) = delete;
  DevServerProcess& operator=(const DevServerProcess&) = delete;

  const std::filesystem::path& State() const { return folder_; }
  std::filesystem::path RecordPath() const { return folder_ / "record.jsonl"; }

  // Fixtures, through the server's own command line (before or while it runs).
  void AddUser(const std::string& code, const std::string& id, const std::string& password,
               std::vector<std::string> extra = {}) {
    std::vector<std::string> args{Binary(), "user", "add", "--state", folder_.string(), "--code", code,
                                  "--id",   id,       "--cost", "min"};
    args.insert(args.end(), extra.begin(), extra.end());
    Check(RunProgram(args, password + "\n"), "user add");
  }
  void AddAccBook(const std::string& id, const std::string& name) {
    Check(RunProgram({Binary(), "accbook", "add", "--state", folder_.string(), "--id", id, "--name", name}),
          "accbook add");
  }
  void RunSql(const std::string& sql) { Check(RunProgram({Binary(), "sql", "--state", folder_.string()}, sql), "sql"); }

  void Start() { Start(Options()); }
  void Start(const Options& options) {
    std::vector<std::string> args{Binary(), "serve", "--state", folder_.string()};
    if (options.Record) args.insert(args.end(), {"--record", RecordPath().string()});
    for (const std::string& l : options.Listen) args.insert(args.end(), {"--listen", l});
    if (!options.Modules.empty()) args.insert(args.end(), {"--modules", options.Modules.string()});
    if (options.BlockSize) args.insert(args.end(), {"--block-size", std::to_string(options.BlockSize)});
    for (const std::string& f : options.Faults) args.insert(args.end(), {"--fault", f});
    args.insert(args.end(), options.Extra.begin(), options.Extra.end());
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
      close(out[0]);
      pid_ = -1;
      throw std::runtime_error("cannot start the dev server");
    }
    stdout_ = out[0];
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (line.find('\n') == std::string::npos) {
      pollfd p{stdout_, POLLIN, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) break;
      char c[256];
      const ssize_t n = read(stdout_, c, sizeof c);
      if (n <= 0) break;
      line.append(c, static_cast<size_t>(n));
    }
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line.substr(0, line.find('\n'))));
    if (!doc.isObject()) {
      Stop();
      throw std::runtime_error("the dev server did not start: '" + line + "'");
    }
    start_ = doc.object();
  }

  const QJsonObject& StartLine() const { return start_; }
  std::uint16_t Port(int listener = 0) const {
    return static_cast<std::uint16_t>(start_.value("listen").toArray().at(listener).toObject().value("port").toInt());
  }
  std::string Host(int listener = 0) const {
    return start_.value("listen").toArray().at(listener).toObject().value("host").toString().toStdString();
  }
  pid_t Pid() const { return pid_; }

  // One admin command; the answer (its "ok" tells success).
  QJsonObject Admin(const QJsonObject& command) {
    const std::string path = start_.value("admin").toString().toStdString();
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd);
      throw std::runtime_error("no admin socket at " + path);
    }
    const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
    (void)!send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL);
    std::string answer;
    char c;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, 20000) == 1 && recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
    close(fd);
    return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object();
  }

  // Every line of the record so far.
  RecordLines Record() const {
    RecordLines lines;
    std::ifstream in(RecordPath());
    std::string line;
    while (std::getline(in, line)) {
      const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(line));
      if (doc.isObject()) lines.push_back(doc.object());
    }
    return lines;
  }
  // Messages of the record with that direction (and operation, when given).
  RecordLines Messages(const std::string& dir, const std::string& op = "") const {
    RecordLines found;
    for (const QJsonObject& line : Record())
      if (line.value("dir").toString().toStdString() == dir &&
          (op.empty() || line.value("op").toString().toStdString() == op))
        found.push_back(line);
    return found;
  }
  // The place in lines of the first message with that direction and operation
  // at or after from (on the connection, when given); -1 when there is none.
  // Orders are asserted with it: Index(r, "out", "500102") < Index(r, "in", "300303").
  static int Index(const RecordLines& lines, const std::string& dir, const std::string& op, int from = 0,
                   qint64 connection = 0) {
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i) {
      const QJsonObject& l = lines[static_cast<size_t>(i)];
      if (l.value("dir").toString().toStdString() == dir && l.value("op").toString().toStdString() == op &&
          (connection == 0 || l.value("conn").toInteger() == connection))
        return i;
    }
    return -1;
  }

  // Waits until the record satisfies the predicate; false when the time ran out.
  bool WaitFor(const std::function<bool(const RecordLines&)>& done, std::chrono::milliseconds timeout = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (done(Record())) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);  // polling the record file, not waiting for an effect blindly
    }
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status;
      for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(10ms);
      if (waitpid(pid_, &status, WNOHANG) == 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
      }
      pid_ = -1;
    }
    if (stdout_ >= 0) {
      close(stdout_);
      stdout_ = -1;
    }
  }

 private:
  static void Check(const RunResult& r, const char* what) {
    if (r.Status != 0) throw std::runtime_error(std::string("vessa-devserver ") + what + " failed: " + r.Out);
  }

  std::filesystem::path folder_;
  pid_t pid_ = -1;
  int stdout_ = -1;
  QJsonObject start_;
};

}  // namespace devtest
