// The loopback FTP server of the tests (tests/support/ftp_server.py), started
// as a child process and ended by its handle.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <QTemporaryDir>

#include "platform/base/paths.h"
#include "platform/win/process.h"

namespace ftptest {

struct ServerOptions {
  std::string encoding = "utf8";
  bool tls = false;
  std::string fault{};  // empty: a well-behaved server
};

class FtpTestServer {
 public:
  explicit FtpTestServer(const ServerOptions& options = {}) {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    root_ = dir_.path().toStdString();
    std::filesystem::create_directories(Home());
    // Home holds the served files and the log gets each command line; the ready file's path is
    // passed so the constructor can wait for it.
    std::vector<std::string> args = {"--home", Home().string(), "--log", LogPath().string(),
                                     "--ready", (root_ / "ready").string(), "--encoding", options.encoding};
    if (options.tls) args.push_back("--tls");
    // For the empty default, no --fault argument is passed at all.
    if (!options.fault.empty()) {
      args.push_back("--fault");
      args.push_back(options.fault);
    }
    if (!win::CreateProcess(KW_FTP_SERVER_SCRIPT, args, std::nullopt, "", process_))
      throw std::runtime_error("the FTP server does not start");
    // The server writes its ready file in one rename once it listens.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Polled every 10 ms for up to 30 seconds. A child that has already exited (the zero-timeout
    // wait reports it signalled) ends the wait at once instead of using up the limit.
    while (!std::filesystem::exists(root_ / "ready")) {
      if (std::chrono::steady_clock::now() > limit ||
          win::WaitForSingleObject(process_.hProcess, 0) == win::WAIT_OBJECT_0)
        throw std::runtime_error("the FTP server did not get ready");
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::istringstream ready(sys::ReadFileBytes(root_ / "ready"));
    // The ready file is read as whitespace-separated key and value pairs. Keys other than PORT and
    // CERT are skipped, and a missing PORT leaves the port at 0.
    for (std::string key, value; ready >> key >> value;) {
      if (key == "PORT") port_ = std::stoi(value);
      if (key == "CERT") cert_ = value;
    }
  }
  // The body runs before the members are destroyed, so the server process is stopped before dir_
  // removes the temporary folder it serves from.
  ~FtpTestServer() {
    win::TerminateProcess(process_.hProcess, 1);
    win::WaitForSingleObject(process_.hProcess, 10000);
    win::CloseHandle(process_.hProcess);
  }
  // Not copyable: two copies would terminate and close the same process handle.
  FtpTestServer(const FtpTestServer&) = delete;
  FtpTestServer& operator=(const FtpTestServer&) = delete;

  int Port() const { return port_; }
  const std::string& Cert() const { return cert_; }
  std::filesystem::path Home() const { return root_ / "home"; }
  std::filesystem::path LogPath() const { return root_ / "commands.log"; }
  // Every command line the server has received.
  std::string Log() const { return sys::TryReadFileBytes(LogPath()).value_or(""); }
  std::filesystem::path Scratch() const { return root_; }

 private:
  QTemporaryDir dir_;
  std::filesystem::path root_;
  win::PROCESS_INFORMATION process_;
  int port_ = 0;
  std::string cert_;
};

}  // namespace ftptest
