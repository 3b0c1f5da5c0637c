// The texts the browser control hands the core with WM_COPYDATA, read field
// by field (one a line), and the queue of window requests they make.
//
//   cdInit     host / same-host flag (not a number: 1) / port (5150) / FTP port (21) / URL postfix
//   cdLogin    login code / password / account-book id (no field may hold a TAB)
//   cdAddHost  host / port (5150) / FTP host / FTP port (21) / URL
//   cdShowForm module code (> 0) / parameter / modal flag / edit flag (not 0 = true; not a number: false)
//
// A text with fewer lines, or a field that breaks its rule, is not accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/client/host_mgr.h"
#include "platform/base/string_list.h"

struct TvxServerSettings {
  std::string Host;
  bool SameHost = true;
  uint16_t Port = 5150;
  uint16_t FtpPort = 21;
  std::string UrlPostfix;
};

struct TvxCredentials {
  std::string LogonCode;
  std::string Password;
  std::string AccBookID;
};


// One queued request to open a module window.
struct TvxShowInfo {
  int32_t ModuleCode = 0;
  std::string Param;
  bool Modal = false;
  bool Edit = false;
  bool Waiting = false;  // its library was still arriving at the last try
  bool Opened = false;   // being opened now; scans pass it by
};

std::optional<TvxServerSettings> ReadServerSettings(const sys::TStringList& lines);
std::optional<TvxCredentials> ReadCredentials(const sys::TStringList& lines);
std::optional<TvxHostMgr::TvxHostInfo> ReadAddedServer(const sys::TStringList& lines);
std::optional<TvxShowInfo> ReadShowRequest(const sys::TStringList& lines);

// Requests in arrival order; a request equal to a queued one in code,
// parameter and both flags adds nothing.
class TvxShowQueue {
public:
  // False when an equal request is queued already.
  bool Add(const TvxShowInfo& info);
  // The first entry not being opened and not set aside (null: none).
  TvxShowInfo* NextToOpen();
  // Makes every entry set aside a candidate again.
  void RetryWaiting();
  // Removes exactly that entry, when it is still queued.
  void Remove(const TvxShowInfo* entry);
  void Clear() { entries_.clear(); }
  size_t Size() const { return entries_.size(); }
  bool Empty() const { return entries_.empty(); }
  const TvxShowInfo& operator[](size_t index) const { return *entries_[index]; }
  const TvxShowInfo& Back() const { return *entries_.back(); }

private:
  std::vector<std::unique_ptr<TvxShowInfo>> entries_;
};
