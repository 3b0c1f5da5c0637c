// TKwFtpImpl: what the FTP attachment object does, apart from its component
// object wrapping. Every text a page passes is checked before any of it
// reaches the server or the file system; a member that does nothing answers 0
// with the three properties empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tools/automation/ftp_client.h"

// Settings of the object (HKEY_CURRENT_USER\SOFTWARE\Vessaest\KwFtp).
struct KwFtpSettings {
  bool useTls = false;
  std::string caFile;
  ftpnames::ServerCodePage codePage = ftpnames::ServerCodePage::Gbk;
  // Extensions (lower case, no dot) that Open may hand to the opener.
  std::vector<std::string> openTypes;
  std::string opener = "xdg-open";
  int connectTimeoutSec = 15;
  int responseTimeoutSec = 60;

  // The defaults: PDF, text, office documents, pictures and archives.
  static std::vector<std::string> DefaultOpenTypes();
  // The settings as stored, the defaults where nothing is stored.
  static KwFtpSettings Load();
};

class TfrmWait;

class TKwFtpImpl {
 public:
  TKwFtpImpl();
  ~TKwFtpImpl();

  void Initialize(const std::string& host, int port, bool passive, const std::string& user,
                  const std::string& password, const std::string& dir);
  int Download(const std::string& attach_id, const std::string& file_name);
  int Upload();
  int Open(const std::string& attach_id, const std::string& file_name);
  int Delete(const std::string& attach_id, const std::string& file_name);
  void Close();

  const std::string& AttachId() const { return attachId_; }
  const std::string& AttachName() const { return attachName_; }
  const std::string& FileName() const { return fileName_; }

  // Tests: the settings used from the next Initialize on (instead of the
  // stored ones), and how many progress windows were shown.
  void UseSettings(const KwFtpSettings& settings) {
    settings_ = settings;
    fixedSettings_ = true;
  }
  int ProgressWindowsShown() const;
  // The folder Open fetches into (created when first used; kept after the
  // object, as a viewer may still read the file).
  const std::filesystem::path& OpenFolder();
  TfrmWait* ProgressWindow() const;

 private:
  struct Remote {
    std::string attach_name, id, extension;
  };
  // The checks and the connection shared by Download, Open and Delete.
  bool Begin(const char* prefix, const std::string& attach_id, const std::string& file_name, Remote& remote);
  bool EnsureConnected(const char* prefix);
  int Fail(const char* prefix, const std::string& message);
  int Cancelled();
  void ClearFields();
  void ShellOpenFile(const std::filesystem::path& path);

  std::string attachId_, attachName_, fileName_;
  KwFtpSettings settings_;
  bool fixedSettings_ = false;
  bool busy_ = false;
  std::unique_ptr<class KwFtpProgress> progress_;
  ftp::FtpClient client_;
  std::filesystem::path openFolder_;
};
