/*
 * Keeps the server list, picks the server the main connection tries next, and records the one it
 * reached. AddHost and Init may come in either order: each of them marks the entry matching a
 * history line and the entry matching the configured host. NextHost's first pass offers the
 * history entry, then the configured entry, then the others in list order, and after that it
 * cycles the whole list. mutex_ guards all state. RecordGoodHost and WriteHistory split a save so
 * the disk write can run elsewhere, and writeMutex_ keeps those writes in order.
 */
#include "core/client/host_mgr.h"

#include "core/client/log_info.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"

TvxHostMgr::TvxHostMgr(std::filesystem::path root, TLogInfoStore* logInfo)
    : root_(std::move(root)), logInfo_(logInfo) {
  try {
    if (auto bytes = sys::TryReadFileBytes(HistoryPath())) {
      history_.SetText(*bytes);
      // historyOnDisk_ starts as the file's text, so a save that leaves the lines unchanged writes
      // nothing.
      historyOnDisk_ = *bytes;
    }
  } catch (const std::exception& e) {
    sys::OutputDebugString(std::string("TvxHostMgr: history.data unreadable, taken as empty - ") + e.what());
  }
}

// The history line format without its line break: ("h2", 5002) gives "h2\t5002".
std::string TvxHostMgr::Line(const std::string& host, int port) { return host + "\t" + std::to_string(port); }

// The configured server is the added host that names the same machine as the
// configured text, letter case aside; a configured text "host:port" names its
// host part.
bool TvxHostMgr::IsConfigured(const std::string& host) const {
  if (host.empty() || configuredHost_.empty())
    return false;
  if (sys::SameText(host, configuredHost_))
    return true;
  // The last colon splits off a port: "srv:6000" names "srv". Text before a colon is never matched
  // partially.
  const auto colon = configuredHost_.rfind(':');
  return colon != std::string::npos && sys::SameText(host, std::string_view(configuredHost_).substr(0, colon));
}

void TvxHostMgr::Init(const std::string& host, bool sameHost, uint16_t port, uint16_t ftpPort,
                      const std::string& urlPostfix) {
  std::lock_guard lock(mutex_);
  configuredHost_ = host;
  sameHost_ = sameHost;
  configuredPort_ = port;
  // The servers were announced before the settings: find the configured one now.
  for (size_t i = 0; i < hosts_.size(); ++i)
    if (IsConfigured(hosts_[i].Host))
      configuredIndex_ = static_cast<int>(i);
  if (sameHost && logInfo_)
    logInfo_->Update([&](TLogInfo& info) {
      info.FtpHost = host;
      info.FtpPort = ftpPort;
      info.EmbedBsUrl = "http://" + host + urlPostfix;
    });
}

void TvxHostMgr::AddHost(const std::string& host, uint16_t port, const std::string& ftpHost, uint16_t ftpPort,
                         const std::string& url) {
  std::lock_guard lock(mutex_);
  hosts_.push_back({host, port, ftpHost, ftpPort, url});
  const int index = static_cast<int>(hosts_.size()) - 1;
  // Any history line matches, so when several listed servers appear in the history, the one added
  // last becomes historyIndex_.
  if (history_.IndexOf(Line(host, port)) >= 0)
    historyIndex_ = index;
  if (IsConfigured(host))
    configuredIndex_ = index;
}

// No bounds check: callers verify the index and hold mutex_. The chosen entry's FTP host, port and
// address go to logInfo_.
void TvxHostMgr::UseHost(size_t index, std::string& host, uint16_t& port) {
  const TvxHostInfo& entry = hosts_[index];
  host = entry.Host;
  port = entry.Port;
  if (logInfo_)
    logInfo_->Update([&](TLogInfo& info) {
      info.FtpHost = entry.FtpHost;
      info.FtpPort = entry.FtpPort;
      info.EmbedBsUrl = entry.BsUrl;
    });
}

bool TvxHostMgr::NextHost(std::string& host, uint16_t& port) {
  std::lock_guard lock(mutex_);
  // Without a configured host nothing is offered, even when servers were added.
  if (configuredHost_.empty())
    return false;
  if (sameHost_) {
    host = configuredHost_;
    port = configuredPort_;
    return true;
  }
  const int count = static_cast<int>(hosts_.size());
  if (firstPass_) {
    if (!historyTried_) {
      historyTried_ = true;
      if (historyIndex_ >= 0 && historyIndex_ < count) {
        UseHost(historyIndex_, host, port);
        return true;
      }
    }
    if (!configuredTried_) {
      configuredTried_ = true;
      if (configuredIndex_ >= 0 && configuredIndex_ < count) {
        UseHost(configuredIndex_, host, port);
        return true;
      }
    }
    while (cursor_ < count) {
      const int index = cursor_++;
      if (index != historyIndex_ && index != configuredIndex_) {
        UseHost(index, host, port);
        return true;
      }
    }
    // -1 makes the increment below start the cycling at entry 0.
    cursor_ = -1;
    firstPass_ = false;
  }
  ++cursor_;
  // Past the end the cursor wraps to 0. With an empty list it becomes -1, and every call returns
  // false.
  if (cursor_ >= count)
    cursor_ = count > 0 ? 0 : -1;
  if (cursor_ < 0 || cursor_ >= count)
    return false;
  UseHost(cursor_, host, port);
  return true;
}

void TvxHostMgr::SaveGoodHost(const std::string& host, uint16_t port) {
  if (RecordGoodHost(host, port))
    WriteHistory();
}

bool TvxHostMgr::RecordGoodHost(const std::string& host, uint16_t port) {
  std::lock_guard lock(mutex_);
  // With sameHost the configured server is recorded whatever was passed, and no lines are removed.
  if (sameHost_) {
    lastHost_ = configuredHost_;
    lastPort_ = configuredPort_;
  } else {
    lastHost_ = host;
    lastPort_ = port;
    // Every line of every listed server is removed before the reached one is appended, so the
    // history keeps at most one listed server. Lines of unlisted servers stay.
    for (const TvxHostInfo& entry : hosts_)
      for (int i = history_.IndexOf(Line(entry.Host, entry.Port)); i >= 0;
           i = history_.IndexOf(Line(entry.Host, entry.Port)))
        history_.Delete(i);
  }
  const std::string line = Line(lastHost_, lastPort_);
  if (history_.IndexOf(line) < 0)
    history_.Add(line);
  // Comparing with the disk text makes a reconnection to the server already saved return false.
  return history_.Text() != historyOnDisk_;
}

// One write at a time, each of the lines as they stand when it starts: two
// threads' writes never leave older lines on disk after newer ones.
void TvxHostMgr::WriteHistory() {
  std::lock_guard write(writeMutex_);
  std::string text;
  {
    // mutex_ is held only to take the text, so NextHost and the other readers never wait for the
    // disk; writeMutex_ alone spans the write.
    std::lock_guard lock(mutex_);
    text = history_.Text();
    if (text == historyOnDisk_)
      return;
  }
  try {
    sys::WriteFileAtomic(HistoryPath(), text);
    std::lock_guard lock(mutex_);
    historyOnDisk_ = text;
  } catch (const std::exception& e) {
    // historyOnDisk_ keeps its old text, so the next save sees a difference and tries the write
    // again.
    sys::OutputDebugString(std::string("TvxHostMgr::WriteHistory() - ") + e.what());
  }
}

bool TvxHostMgr::GetGoodHost(std::string& host, uint16_t& port) const {
  std::lock_guard lock(mutex_);
  // lastPort_ stays 0 until the first RecordGoodHost.
  if (lastHost_.empty() || lastPort_ <= 0)
    return false;
  host = lastHost_;
  port = static_cast<uint16_t>(lastPort_);
  return true;
}

int TvxHostMgr::PassLength() const {
  std::lock_guard lock(mutex_);
  if (sameHost_)
    return 1;
  return std::max<int>(1, static_cast<int>(hosts_.size()));
}

std::vector<std::string> TvxHostMgr::HistoryLines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> lines;
  for (int i = 0; i < history_.Count(); ++i)
    lines.push_back(history_[i]);
  return lines;
}
