// The module-file update: the server's list of files (500102) compared with
// the copies on this PC, and every file that differs fetched block by block
// (500103/500104) over the file connections, in the order the user needs
// them: the server's priority files, then files a window waits for, then
// files of modules the user may open.
//
// A file's blocks are inflated as they come, in index order, into a
// temporary file beside the target, so a large file is never held whole. A
// block that comes ahead of its turn waits in memory; no connection asks for
// one more than BlockWindow blocks ahead, nor while the blocks held and asked
// for would pass LookAheadBytes (the block next in turn is always asked for,
// so every file moves on). The finished file is synced,
// dated with the server's time, checked and renamed over the target, then
// put likewise into the per-user cache (as a second name of the same file
// where the file system allows, else a copy): a torn file never counts as
// current. An ELF file must verify against its "<name>.sig" (listed beside
// it; the check waits for it when it comes later) unless the module keys
// allow unsigned files; a file that does not inflate or verify is fetched
// once more, then fails. The disk work runs outside the manager's lock.
//
// Names come from the server: one that is not a safe relative name below
// "csUpdate" is dropped, and writes never follow a link. Below "csUpdate"
// names are kept in lower case, on disk too.
//
// Files are written by a few threads of the manager's own (as many as there
// are connections, so files go to disk side by side), so the thread of a
// reply goes on to ask for the next block at once.
//
// Each connection asks for one block at a time; the manager keeps, per
// connection, what it asked for, so a closed connection gives back only its
// own requests and only it connects again. A refused block is asked for again
// after a pause that doubles each time; a block refused more than
// kBlockRetries times fails its file. A connection with nothing to ask for
// waits idle and is woken when a block comes due. The connections run while
// the list has work; they stop on logout and when every file is settled, and
// start again when a file is waited for or the user logs in again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/client/managers.h"
#include "core/client/module_keys.h"
#include "platform/base/memory_stream.h"

class TvxCommUnit;

// The file connections as the manager drives them (a connection is named by
// its unit, which the manager never touches).
class TvxFileConnections {
 public:
  virtual ~TvxFileConnections() = default;
  // Connects those that do not run.
  virtual void StartAll() = 0;
  // Drops every connection; none connects until the next StartAll.
  virtual void StopAll() = 0;
  // The closed connection's own socket connects again.
  virtual void Restart(TvxCommUnit* closed) = 0;
  // After ms the idle connection asks (ResumeRequest) for its next block.
  virtual void WakeAfter(TvxCommUnit* idle, int64_t ms) = 0;
};

class TvxFileManager final : public TvxFileMgr {
 public:
  enum EUpdateStatus : uint8_t { usWaiting = 0, usRequested = 1, usReceived = 2 };
  enum : uint8_t { lsNone = 0, lsFetching = 1, lsFailed = 3, lsCurrent = 5 };
  // Entries of more blocks are refused; a block is retried this often.
  static constexpr int64_t kMaxBlocks = 65536;
  static constexpr int kBlockRetries = 5;

  // Makes instanceDir/csUpdate and copies cacheRoot/csUpdate into it. Each
  // completed or failed file posts WM_CORE_OPENNEXT (wParam 1) to notify,
  // when not 0.
  TvxFileManager(std::filesystem::path instanceDir, std::filesystem::path cacheRoot, win::HWND notify,
                 TModuleKeys keys = {});
  ~TvxFileManager() override;

  // The connections (none: nothing is fetched); set before the list comes.
  void SetConnections(std::unique_ptr<TvxFileConnections> connections);
  TvxFileConnections* Connections() const { return connections_.get(); }

  void MarkNeeded(const std::vector<std::string>& files) override;
  void HandleFileList(bool ok, sys::TMemoryStream* list, TvxCompress& compress) override;
  // The bytes of a block that is kept are taken (bytes is left empty).
  void HandleBlock(const std::string& file, int32_t index, TvxCompress& compress, sys::TMemoryStream& bytes,
                   bool ok, TvxCommUnit* connection) override;
  bool NextBlockRequest(TXmlStream& message, TvxCommUnit* connection) override;
  // Gives back the connection's requests and connects it again.
  void ConnectionClosed(TvxCommUnit* connection) override;
  void StartAll() override;
  void StopAll() override;
  bool IsPending(const std::string& file) override;
  // Waits, with messages pumped, until the file is current, the wait is
  // cancelled (Esc, WM_CORE_ESCAPE, the program ends) or the file fails.
  // After a second the wait box shows the file's blocks as progress.
  TFileWait WaitForFile(const std::string& file) override;

  // The next request of an idle connection that was woken; false when it is
  // not idle or there is still nothing to ask for.
  bool ResumeRequest(TXmlStream& message, TvxCommUnit* connection);
  // Every outstanding request of the connection (null: of every connection)
  // becomes waiting again.
  void ResetRequested(TvxCommUnit* connection = nullptr);
  // Returns once no file is queued for writing or being written.
  void WaitForWriters();

  uint8_t ListState() const;
  // The lower-case names still to fetch, in fetch order.
  std::vector<std::string> PendingOrder() const;
  // The next block to ask for (marked requested); false when there is none.
  bool GetNextBlock(std::string& name, int32_t& index, TvxCommUnit* connection = nullptr);

  // Settings (set before the list comes).
  int64_t FirstRetryPause = 200;     // ms before a refused block is asked again; doubled each time
  int32_t BlockWindow = 8;           // blocks asked for ahead of the first one not yet written
  int64_t LookAheadBytes = 4 << 20;  // bytes of blocks held in memory and asked for

 private:
  using Clock = std::chrono::steady_clock;
  class Output;
  struct FileInfo {
    std::string Name;                // as listed
    std::string Key;                 // lower case
    std::filesystem::path Relative;  // below the instance (and cache) folder, lower case below csUpdate
    int32_t Age = 0;
    bool Priority = false, Needed = false, Wanted = false, Complete = false, Failed = false;
    bool Unverified = false;         // the last attempt failed its signature check
    bool Writing = false;            // a worker writes its blocks or finishes it
    bool AwaitingSignature = false;  // inflated; its .sig is still to come
    int AssemblyFailures = 0;
    int32_t Next = 0;  // the blocks below are written (or being written)
    std::vector<std::unique_ptr<sys::TMemoryStream>> Blocks;  // received, not yet written
    std::vector<uint8_t> States;
    std::vector<uint8_t> Failures;
    std::vector<Clock::time_point> RetryAt;
    std::unique_ptr<Output> Out;  // the temporary file being written
  };
  struct Connection {
    std::vector<std::pair<FileInfo*, int32_t>> Outstanding;
    bool Idle = false;
  };
  // What a locked step leaves to do once the lock is released.
  struct Afterwards {
    bool Notify = false, Stop = false, Settle = false;
    TvxCommUnit* Restart = nullptr;
    std::vector<std::pair<TvxCommUnit*, int64_t>> Wakes;
    std::vector<std::unique_ptr<Output>> Discard;
    FileInfo* Finish = nullptr;  // its .sig has come: check and place it
  };

  void SortPending();  // lock held
  bool NextBlockLocked(std::string& name, int32_t& index, TvxCommUnit* connection, Afterwards& after);
  void WakeIdleLocked(int64_t ms, Afterwards& after);
  // Every pending file complete or failed: the list is current.
  void SettleLocked(Afterwards& after);
  bool SettleNowLocked();
  // For the file's writer only.
  void RetryOrFailLocked(FileInfo& file, const std::string& why, Afterwards& after, bool unverified = false);
  void FailLocked(FileInfo& file, Afterwards& after);
  // Forgets the blocks the file holds and asked for.
  void DropBlocksLocked(FileInfo& file);
  bool WithinLookAheadLocked(const FileInfo& file, size_t index) const;
  // The writer of a file that failed meanwhile drops its temporary file.
  void DiscardFailedOutputLocked(FileInfo& file, Afterwards& after);
  void Run(Afterwards& after);
  // A writer will write (or finish) the file; Writing is set.
  void QueueWriteLocked(FileInfo& file, bool finish);
  // A writer will flush the file (fd is its writer's descriptor) behind the
  // one that writes it, unless a flush of it waits already.
  void QueueFlush(FileInfo& file, int fd);
  void WriteQueued();  // a writer's loop
  // Writes the blocks that are next in turn while there are any (the caller
  // set Writing), then finishes the file. While Writing is set, the writer
  // alone touches Out.
  void WriteBlocks(FileInfo& file);
  // Checks the inflated file, places it and its cache copy.
  void Finish(FileInfo& file);
  void Progress(const std::string& key, int& position, int& maximum) const;

  const std::filesystem::path instanceDir_, cacheRoot_;
  const win::HWND notify_;
  const TModuleKeys keys_;
  std::unique_ptr<TvxFileConnections> connections_;
  mutable std::mutex lock_;
  std::map<std::string, FileInfo> files_;
  std::vector<FileInfo*> pending_;
  std::map<TvxCommUnit*, Connection> perConnection_;
  // The writers and their queue: files to write, or to finish (their
  // signature came), and files being written to flush to the disk (through
  // a descriptor the job owns). Under lock_.
  struct Job {
    FileInfo* File;
    enum Kind : uint8_t { kWrite, kFinish, kFlush } What = kWrite;
    int Descriptor = -1;
  };
  void QueueJobLocked(Job job);
  static constexpr size_t kWriters = 5;
  std::vector<std::thread> writers_;
  std::deque<Job> toWrite_;
  size_t busyWriters_ = 0;
  bool stopping_ = false;
  std::condition_variable writeQueued_, writesDone_;
  uint8_t listState_ = lsNone;
  bool running_ = false;
  // The look-ahead: bytes of the blocks held (until written), requests
  // outstanding, and the largest block seen.
  int64_t heldBytes_ = 0, blockBytes_ = 0;
  int32_t requested_ = 0;
};
