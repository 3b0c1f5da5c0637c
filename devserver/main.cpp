// vessa-devserver: the development application server. A test peer and the
// demo's server, not a production server: plain text, loopback by default.
//
//   vessa-devserver serve --state DIR [--listen HOST:PORT]... [--allow-remote] [--modules DIR]
//                         [--block-size BYTES] [--record FILE] [--fault JSON]... [--seed N]
//                         [--sql-time-limit MS]
//   vessa-devserver user add --state DIR --code CODE --id ID [--name NAME] [--prjlevel N]
//                         [--qqid ID] [--qqpassword TEXT] [--systemer] [--cost min|interactive|moderate]
//                         (the password is read from standard input)
//   vessa-devserver accbook add --state DIR --id ID --name NAME
//   vessa-devserver sql --state DIR            (runs the SQL script on standard input: fixtures)
//   vessa-devserver keygen --out FILE
//   vessa-devserver sign --key FILE DIR
//   vessa-devserver admin --state DIR CMD [KEY=VALUE]...   or   admin --state DIR --json '{...}'
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <iostream>
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "devserver/module_files.h"
#include "devserver/server.h"
#include "devserver/store.h"
#include "platform/base/paths.h"

using namespace devserver;

namespace {

constexpr const char* kUsage =
    "usage: vessa-devserver serve|user add|accbook add|sql|keygen|sign|admin ... (see the README)\n";

// --name value pairs and flags; the rest are positional.
struct Arguments {
  // Every --name value in command-line order; a repeated name keeps all its values.
  std::multimap<std::string, std::string> Named;
  std::vector<std::string> Positional;
  // Returns the first value given for name, or fallback when it is absent; an empty value is
  // returned as it is.
  std::string One(const std::string& name, const std::string& fallback = "") const {
    const auto it = Named.find(name);
    return it == Named.end() ? fallback : it->second;
  }
  // An absent value and an empty value both fail, naming the option.
  std::string Required(const std::string& name) const {
    const auto it = Named.find(name);
    if (it == Named.end() || it->second.empty()) throw DevError("--" + name + " is required");
    return it->second;
  }
  // True when the name was given at all, as a flag or with any value.
  bool Flag(const std::string& name) const { return Named.count(name) > 0; }
  std::vector<std::string> All(const std::string& name) const {
    std::vector<std::string> all;
    for (auto [it, end] = Named.equal_range(name); it != end; ++it) all.push_back(it->second);
    return all;
  }
};

// --name=value splits at the first '=', and a name in flags gets "1". Any other --name takes the
// next argument as its value, even one starting with --, so --listen HOST:PORT --allow-remote
// gives listen=HOST:PORT and allow-remote=1.
Arguments Parse(int argc, char** argv, int from, const std::vector<std::string>& flags) {
  Arguments args;
  for (int i = from; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) == 0) {
      std::string name = a.substr(2);
      if (const size_t eq = name.find('='); eq != std::string::npos) {
        args.Named.emplace(name.substr(0, eq), name.substr(eq + 1));
      } else if (std::find(flags.begin(), flags.end(), name) != flags.end()) {
        args.Named.emplace(name, "1");
      } else {
        // A last option with no value after it is an error, not a silent flag.
        if (i + 1 >= argc) throw DevError("--" + name + " wants a value");
        args.Named.emplace(name, argv[++i]);
      }
    } else {
      args.Positional.push_back(a);
    }
  }
  return args;
}

int Serve(const Arguments& args) {
  ServerOptions options;
  options.State = args.Required("state");
  options.Listen = args.All("listen");
  options.AllowRemote = args.Flag("allow-remote");
  options.Modules = args.One("modules");
  // std::stoul and std::stoi throw on text that is not a number, and main reports that as a
  // failure.
  options.BlockSize = std::stoul(args.One("block-size", std::to_string(ModuleFiles::kDefaultBlockSize)));
  options.RecordPath = args.One("record");
  options.Faults = args.All("fault");
  options.Seed = static_cast<std::uint32_t>(std::stoul(args.One("seed", "1")));
  options.SqlTimeLimitMs = std::stoi(args.One("sql-time-limit", "10000"));
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Threads inherit their creator's signal mask, so blocking SIGINT and SIGTERM before the Server
  // exists blocks them in any thread it starts.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  // With SIGPIPE ignored, a write to a closed peer fails with EPIPE instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  Server server(options);
  std::cerr << "vessa-devserver: a development server for tests and demos, not for production\n";
  // endl flushes Start's result at once, so a process reading standard output sees the line before
  // Run blocks.
  std::cout << server.Start() << std::endl;
  server.Run();
  return 0;
}

// Reads one line from standard input and drops the CR of a CRLF line; an empty or missing line is
// refused.
std::string ReadPassword() {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) throw DevError("no password on standard input");
  return password;
}

int UserAdd(const Arguments& args) {
  // Each state command opens devserver.db in the state folder, making that folder private when
  // needed.
  Store store((sys::EnsurePrivateFolder(args.Required("state")) / "devserver.db").string());
  UserRecord user;
  user.Code = args.Required("code");
  user.Id = args.Required("id");
  // The name defaults to the code, and the project level defaults to 10.
  user.Name = args.One("name", user.Code);
  user.ProjectLevel = std::stoi(args.One("prjlevel", "10"));
  user.QqId = args.One("qqid");
  user.QqPassword = args.One("qqpassword");
  user.Systemer = args.Flag("systemer");
  // The usage names min, interactive and moderate as costs; interactive is the default.
  store.AddUser(user, ReadPassword(), PasswordCost::Named(args.One("cost", "interactive")));
  std::cout << "user " << user.Code << " added\n";
  return 0;
}

int AccBookAdd(const Arguments& args) {
  Store store((sys::EnsurePrivateFolder(args.Required("state")) / "devserver.db").string());
  store.AddAccBook({args.Required("id"), args.Required("name")});
  return 0;
}

int Sql(const Arguments& args) {
  Store store((sys::EnsurePrivateFolder(args.Required("state")) / "devserver.db").string());
  // Reads all of standard input, up to end of file, and runs it as one script.
  const std::string script((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  store.Db().Exec(script);
  return 0;
}

int Admin(const Arguments& args) {
  QJsonObject command;
  // json is not in this command's flag list, so it takes a value, and Flag only tests that it was
  // given.
  if (args.Flag("json")) {
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(args.One("json")));
    if (!doc.isObject()) throw DevError("--json wants a JSON object");
    command = doc.object();
  } else {
    if (args.Positional.empty()) throw DevError("admin: which command?");
    command.insert("cmd", QString::fromStdString(args.Positional[0]));
    for (size_t i = 1; i < args.Positional.size(); ++i) {
      const std::string& pair = args.Positional[i];
      const size_t eq = pair.find('=');
      if (eq == std::string::npos) throw DevError("admin: KEY=VALUE expected, not " + pair);
      const QString value = QString::fromStdString(pair.substr(eq + 1));
      // A value that reads as a whole integer becomes a JSON number, and the exact text true
      // becomes a boolean. Anything else, false included, stays a string: count=3 gives 3 and
      // now=true gives true.
      bool number = false;
      const qint64 n = value.toLongLong(&number);
      command.insert(QString::fromStdString(pair.substr(0, eq)),
                     number ? QJsonValue(n) : value == "true" ? QJsonValue(true) : QJsonValue(value));
    }
  }
  // Reaches the server through admin.sock in the state folder and exchanges one compact JSON line
  // each way.
  const std::filesystem::path path = std::filesystem::path(args.Required("state")) / "admin.sock";
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // strncpy leaves room for the terminating zero, and a longer path is truncated.
  std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw DevError("no server at " + path.string() + ": " + std::strerror(errno));
  const QByteArray line = QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n';
  // A short send counts as failure; it is not retried.
  if (send(fd, line.constData(), static_cast<size_t>(line.size()), MSG_NOSIGNAL) != line.size())
    throw DevError("admin: cannot send the command");
  std::string answer;
  char c;
  while (recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
  close(fd);
  std::cout << answer << "\n";
  // Exits 0 only when the answer is an object with ok set to true; an unreadable answer gives 1.
  return QJsonDocument::fromJson(QByteArray::fromStdString(answer)).object().value("ok").toBool() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // Usage errors exit 2, and failures caught below exit 1.
    if (argc < 2) {
      std::cerr << kUsage;
      return 2;
    }
    const std::string command = argv[1];
    // user and accbook take a subcommand in argv[2], so their options start at index 3.
    const std::string sub = argc > 2 ? argv[2] : "";
    if (command == "serve") return Serve(Parse(argc, argv, 2, {"allow-remote"}));
    if (command == "user" && sub == "add") return UserAdd(Parse(argc, argv, 3, {"systemer"}));
    if (command == "accbook" && sub == "add") return AccBookAdd(Parse(argc, argv, 3, {}));
    if (command == "sql") return Sql(Parse(argc, argv, 2, {}));
    if (command == "keygen") {
      const Arguments args = Parse(argc, argv, 2, {});
      GenerateSigningKey(args.Required("out"));
      return 0;
    }
    if (command == "sign") {
      const Arguments args = Parse(argc, argv, 2, {});
      if (args.Positional.size() != 1) throw DevError("sign --key FILE DIR");
      std::cout << SignFolder(args.Required("key"), args.Positional[0]) << " files signed\n";
      return 0;
    }
    if (command == "admin") return Admin(Parse(argc, argv, 2, {}));
    std::cerr << kUsage;
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "vessa-devserver: " << e.what() << "\n";
    return 1;
  }
}
