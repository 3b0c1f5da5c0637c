// The login record: who is logged in and where the servers are, and its text
// form (two TAB-separated lines, names then values) that module libraries read
// through the communication window.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

struct TLogInfo {
  bool IsSystemer = false;
  std::string AgentIP;
  int32_t AgentPort = 0;
  std::string AppIP;
  int32_t AppPort = 0;
  int32_t ProjectLevel = 10;
  std::string AccBookID;
  std::string AccBookName;
  std::string UserCode;
  std::string Password;
  std::string UserID;
  std::string LogonCode;
  std::string UserName;
  std::string Version;
  std::string SoftName;
  std::string Email;
  std::string HomePage;
  std::string QQID;
  std::string QQPassword;
  bool IsRemoter = false;
  bool IsBSClient = false;
  std::string FtpHost;
  int32_t FtpPort = 21;
  std::string EmbedBsUrl;

  // Line 1 the 24 field names, line 2 their values, each line ended by CR LF.
  std::string SaveToText() const;
  bool operator==(const TLogInfo&) const = default;
};

// Reads the text form: null for an empty text or one without a row of
// values. Columns are matched by exact name; a missing column keeps the
// default, an unreadable number reads as 0 (FtpPort as 21).
std::unique_ptr<TLogInfo> ParseLogInfo(std::string_view text);
// The communication window's login record (GetLogInfoText), read; null when
// there is none.
std::unique_ptr<TLogInfo> GetLogInfo();

// The core's one record, written by the dispatcher's workers and read on the
// GUI thread: every access goes through its lock.
class TLogInfoStore {
public:
  TLogInfo Snapshot() const {
    std::lock_guard lock(mutex_);
    return info_;
  }
  template <class F> void Update(F&& change) {
    std::lock_guard lock(mutex_);
    change(info_);
  }

private:
  mutable std::mutex mutex_;
  TLogInfo info_;
};

// A value from outside for the text form: TAB, CR and LF become blanks, so
// no value can shift the columns after it.
std::string LogInfoValue(std::string_view text);
