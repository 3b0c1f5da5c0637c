// TjwFTPClient: the attachment object's FTP client, over libcurl.
//
// One multi handle on the caller's thread runs every command: it polls 20 ms
// at a time and lets the progress sink process pending messages between
// polls, so windows (and the progress window's Cancel button) stay alive
// while a server stalls. The control connection stays open between calls
// (libcurl keeps it in the multi handle's cache) until Disconnect.
//
// Names reach the client as UTF-8 and leave in the server's code page; the
// caller has checked them (ftp_names.h). Credentials go to libcurl by
// option, never in a URL, and never into a message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/exception.h"
#include "tools/automation/ftp_names.h"

namespace ftp {

// A command or transfer that failed; the message says why.
class EFtpError : public sys::Exception {
 public:
  using sys::Exception::Exception;
};
// The user cancelled the transfer: a status, not a failure to show.
class EFtpCancelled : public EFtpError {
 public:
  using EFtpError::EFtpError;
};

struct FtpSettings {
  std::string host = "127.0.0.1";
  int port = 21;
  std::string user;
  std::string password;
  std::string directory;  // "/" separated; relative ones start at the login directory
  bool passive = false;
  bool useTls = false;    // AUTH TLS on both connections, the certificate checked
  std::string caFile;     // certificates to trust for TLS; empty: the system's
  ftpnames::ServerCodePage codePage = ftpnames::ServerCodePage::Gbk;
  int connectTimeoutSec = 15;
  int responseTimeoutSec = 60;  // a reply, or a transfer moving no byte, for this long ends the command
};

enum class FtpWork { Read, Write };

// What the client tells about a transfer, and the chance to process
// messages while it waits. Work answers false to cancel.
class FtpProgress {
 public:
  virtual void WorkBegin(FtpWork mode, std::int64_t size) = 0;
  virtual bool Work(std::int64_t count) = 0;
  virtual void WorkEnd() = 0;
  virtual void Idle() = 0;

 protected:
  ~FtpProgress() = default;
};

class FtpClient {
 public:
  FtpClient();
  ~FtpClient();
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  FtpSettings& Settings() { return settings_; }
  void SetProgress(FtpProgress* progress) { progress_ = progress; }

  // Logs in, then ChangeDir(directory, create). Raises EFtpError.
  void Connect();
  bool Connected() const { return connected_; }
  // Ends the control connection (QUIT). The settings stay.
  void Disconnect();
  // Overwrites the password in memory and forgets it.
  void WipePassword();

  // Goes to the directory, each level probed by CWD and, with create, made
  // by MKD when missing. Raises EFtpError when a level does not exist.
  void ChangeDir(std::string_view path, bool create);
  // The server's size of a file of the current directory.
  std::int64_t Size(std::string_view remote);
  // Fetches the file into a new file beside local, renamed over local once
  // every byte has arrived, with the given mode. A size of 0 writes an empty
  // file. A failed fetch leaves local as it was.
  void Get(std::string_view remote, const std::filesystem::path& local, unsigned mode = 0644);
  // Stores the local file; a failed store deletes what reached the server.
  void Put(const std::filesystem::path& local, std::string_view remote);
  void Delete(std::string_view remote);

  // The login directory as the server named it (after Connect).
  const std::string& EntryPath() const { return entry_path_; }

 private:
  struct Handles;
  struct Transfer;
  std::string ServerText(std::string_view utf8) const;
  std::string BaseUrl() const;
  std::string DirUrl(const std::vector<std::string>& dirs, bool absolute) const;
  std::string FileUrl(std::string_view remote) const;
  void Prepare(const std::string& url);
  void Run(const char* what);
  void Perform(Transfer* transfer);
  void Throw(const char* what, int code);
  void CheckConnected() const;

  FtpSettings settings_;
  FtpProgress* progress_ = nullptr;
  Handles* h_ = nullptr;
  bool connected_ = false;
  std::string entry_path_;
  std::vector<std::string> dirs_;  // the current directory, in server bytes
  bool absolute_ = false;
  char error_[256] = {};
};

}  // namespace ftp
