// The module-file update: the server's list of files (500102) compared with
// the copies on this PC, and every file that differs fetched block by block
// (500103/500104) in the order the user needs them: the server's priority
// files, then files a window waits for, then files of modules the user may
// open. A finished file is inflated, written beside its target and renamed
// over it with the server's time, then copied likewise into the per-user
// cache, so a torn file never counts as current.
//
// Names come from the server: one that is not a safe relative name below
// "csUpdate" is dropped, and writes never follow a link. Below "csUpdate"
// names are kept in lower case, on disk too.
//
// The block connections themselves are driven through the Connections hook
// (started when the list brings work, stopped when every file is current).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/client/managers.h"

class TvxFileManager final : public TvxFileMgr {
public:
  enum EUpdateStatus : uint8_t { usWaiting = 0, usRequested = 1, usReceived = 2 };
  enum : uint8_t { lsNone = 0, lsFetching = 1, lsFailed = 3, lsCurrent = 5 };
  // Entries of more blocks are refused; a block is retried this often.
  static constexpr int64_t kMaxBlocks = 65536;
  static constexpr int kBlockRetries = 5;

  // true: start the file connections; false: stop them.
  using Connections = std::function<void(bool start)>;

  // Makes instanceDir/csUpdate and copies cacheRoot/csUpdate into it. Each
  // completed file posts WM_CORE_OPENNEXT (wParam 1) to notify, when not 0.
  TvxFileManager(std::filesystem::path instanceDir, std::filesystem::path cacheRoot, win::HWND notify,
                 Connections connections = {});
  ~TvxFileManager() override;

  void MarkNeeded(const std::vector<std::string>& files) override;
  void HandleFileList(bool ok, sys::TMemoryStream* list, TvxCompress& compress) override;
  void HandleBlock(const std::string& file, int32_t index, TvxCompress& compress, sys::TMemoryStream& bytes,
                   bool ok) override;
  bool NextBlockRequest(TXmlStream& message) override;
  void ResetRequested() override;
  void StartAll() override;
  void StopAll() override;
  bool IsPending(const std::string& file) override;
  // Waits, with messages pumped, until the file is current (true), or the
  // wait is cancelled, the program ends or the file fails (false). After a
  // second the wait box shows the file's blocks as progress.
  bool WaitForFile(const std::string& file) override;

  uint8_t ListState() const;
  // The lower-case names still to fetch, in fetch order.
  std::vector<std::string> PendingOrder() const;
  // The next block to ask for (marked requested); false when there is none.
  bool GetNextBlock(std::string& name, int32_t& index);

private:
  struct FileInfo {
    std::string Name;  // as listed
    std::string Key;   // lower case
    std::filesystem::path Relative;  // below the instance (and cache) folder, lower case below csUpdate
    int32_t Age = 0;
    bool Priority = false, Needed = false, Wanted = false, Complete = false, Failed = false;
    bool Assembling = false;
    int AssemblyFailures = 0;
    std::vector<std::string> Blocks;
    std::vector<uint8_t> States;
    std::vector<uint8_t> Failures;
  };

  void SortPending();  // lock held
  void Assemble(FileInfo& file, std::string payload, TvxCompress& compress);
  void Progress(const std::string& key, int& position, int& maximum) const;

  const std::filesystem::path instanceDir_, cacheRoot_;
  const win::HWND notify_;
  const Connections connections_;
  mutable std::mutex lock_;
  std::map<std::string, FileInfo> files_;
  std::vector<FileInfo*> pending_;
  uint8_t listState_ = lsNone;
};
