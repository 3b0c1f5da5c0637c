/*
 * Fetches the update files named in a downloaded list block by block over several connections. It
 * writes each file under the instance folder's csUpdate tree and then puts it in the cache root as
 * well. HandleFileList turns the inflated list into FileInfo records and a priority-sorted pending
 * list. NextBlockLocked hands out block requests inside a per-file window and a byte look-ahead,
 * and HandleBlock stores the replies and queues in-order writing on up to kWriters writer threads.
 * WriteBlocks inflates the blocks into a temporary file, and Finish checks an ELF file's signature
 * before renaming it into place. All shared state sits under lock_; calls out to connections, the
 * window and the freeing of outputs are gathered in an Afterwards and done by Run once the lock is
 * released.
 */
#include "core/client/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <string_view>

#include "core/client/file_functions.h"
#include "core/client/wait_box.h"
#include "core/runtime/compress.h"
#include "core/runtime/xml_stream.h"
#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/base/file_date.h"
#include "platform/base/memory_stream.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/win/messages.h"
#include "platform/win/window.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kWaitHint = "Vessa系统正在处理，请您稍候...";

// Parses the whole view as a base-10 integer. Text that is empty, out of range or not fully used
// gives 0, so "12x" and "" both yield 0, while "-3" stays -3.
int64_t Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

// Breaks on CR, LF or CRLF, and a CRLF counts as one break: "a\r\nb" gives {"a","b"}, while
// "a\n\nb" gives {"a","","b"}. A trailing break adds no empty last line. The views point into
// text, so text must outlive them.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
  }
  return lines;
}

// The path of a listed name below the instance folder: "csUpdate" then the
// rest in lower case; nothing for a name that is unsafe or not below csUpdate.
std::optional<fs::path> PlaceOf(std::string_view name) {
  const auto relative = sys::CheckRelativeName(name);
  if (!relative) return std::nullopt;
  // The checked path's text has '/' between parts that are neither empty nor
  // dots: its first part must be csUpdate, and something must follow it.
  const std::string& text = relative->native();
  const size_t first = text.find('/');
  // The first part is compared in lower case and the rest is lowered too: a checked
  // "CsUpdate/Lib/A.so" becomes "csUpdate/lib/a.so". A bare "csUpdate" has no '/' and is refused.
  if (first == std::string::npos || sys::LowerCase(std::string_view(text).substr(0, first)) != "csupdate")
    return std::nullopt;
  return fs::path("csUpdate/" + sys::LowerCase(std::string_view(text).substr(first + 1)));
}

// Owns one POSIX descriptor and closes it on destruction. Move-assignment swaps, so the descriptor
// it held is closed when the moved-from object dies.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

[[noreturn]] void Fail(const fs::path& path, const char* what) {
  // errno is saved first because building the message can change it.
  const int error = errno;
  throw sys::EOSError("无法保存文件[" + path.string() + "]: " + what + ": " + std::strerror(error), error);
}

// The folder root/relative's parent, each part below root opened without
// following a link (made when missing).
Fd OpenFolderBelow(const fs::path& root, const fs::path& relative) {
  // The root itself is opened with links followed; only the parts below it are opened with
  // O_NOFOLLOW.
  Fd dir(::open(root.c_str(), O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) Fail(root, "open");
  for (const fs::path& part : relative.parent_path()) {
    // EEXIST is accepted so an existing folder is reused. The O_NOFOLLOW open that follows then
    // fails on a part that is a symbolic link, so the walk stays below root.
    if (::mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST) Fail(root / relative, "mkdir");
    Fd next(::openat(dir.get(), part.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) Fail(root / relative, "open folder");
    dir = std::move(next);
  }
  return dir;
}

// Loops because write may store fewer bytes than asked. EINTR retries, and any other failure or a
// zero-byte write throws.
void WriteAll(int fd, const char* data, size_t size, const fs::path& path) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) Fail(path, "write");
    data += put;
    size -= static_cast<size_t>(put);
  }
}

// A name of this process's own for a temporary beside the file name.
std::string NameBeside(const std::string& name) {
  // The leading dot, the process id and a process-wide atomic counter keep concurrent writers'
  // names apart, e.g. ".a.so.4321.7.part" for a.so.
  static std::atomic<unsigned> serial{0};
  return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".part";
}

// A temporary file beside root/relative, written, then synced, dated and
// renamed over the target; removed when it is not placed.
class Temporary {
 public:
  // flushBehind, when given, gets the descriptor after each full stretch
  // has been handed to the disk.
  Temporary(const fs::path& root, const fs::path& relative, std::function<void(int)> flushBehind = {})
      : flushBehind_(std::move(flushBehind)),
        path_(root / relative),
        dir_(OpenFolderBelow(root, relative)),
        name_(relative.filename().string()),
        temporary_(NameBeside(name_)) {
    // O_EXCL together with O_NOFOLLOW makes creation fail instead of opening an existing file or
    // link of that name.
    file_ = Fd(
        ::openat(dir_.get(), temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file_.get() < 0) Fail(path_, "create");
  }
  ~Temporary() {
    // Unlinked unless Place succeeded, so a throw at any step leaves no part file behind.
    if (!placed_) ::unlinkat(dir_.get(), temporary_.c_str(), 0);
  }
  int fd() const { return file_.get(); }
  int dir() const { return dir_.get(); }
  const std::string& name() const { return name_; }
  const fs::path& path() const { return path_; }
  // Starts the disk's writing of every full stretch as it is written, and
  // has it flushed behind the writer, so the sync at the end finds little
  // left to do: a flush costs in proportion to what was written since the
  // last one.
  void Write(const char* data, size_t size) {
    WriteAll(file_.get(), data, size, path_);
    written_ += static_cast<off_t>(size);
    // With kWriteBehind at 1 MiB and writes of 300 KiB, the fourth write reaches 1200 KiB.
    // Writeback then starts for bytes 0 to 1200 KiB, and started_ moves to 1200 KiB.
    if (written_ - started_ >= kWriteBehind) {
      ::sync_file_range(file_.get(), started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
      started_ = written_;
      if (flushBehind_) flushBehind_(file_.get());
    }
  }
  void Sync(int32_t age) {
    // The date is set only after the data is synced, so a dated file is a complete one; either
    // step failing throws.
    if (::fsync(file_.get()) != 0 || SetDate(age) != 0) Fail(path_, "sync");
  }
  void Place() {
    // A rename inside one folder replaces the target in one step, so readers see the old file or
    // the new one, never a partial file.
    if (::renameat(dir_.get(), temporary_.c_str(), dir_.get(), name_.c_str()) != 0) Fail(path_, "rename");
    placed_ = true;
    ::fsync(dir_.get());
  }

 private:
  // One at a time: the local time conversion re-reads the time zone into
  // libc's globals under a lock of libc's own, which the thread checker
  // cannot see.
  int SetDate(int32_t age) {
    static std::mutex serial;
    std::lock_guard guard(serial);
    // Going through /proc/self/fd dates the open file itself rather than a name that might since
    // point elsewhere.
    return sys::FileSetDate("/proc/self/fd/" + std::to_string(file_.get()), age);
  }

  std::function<void(int)> flushBehind_;
  fs::path path_;
  Fd dir_;
  std::string name_, temporary_;
  // The gap of written-but-not-yet-started bytes that triggers a writeback hint.
  static constexpr off_t kWriteBehind = 1 << 20;
  Fd file_;
  // written_ counts the bytes written so far; started_ marks where the next writeback range
  // begins.
  off_t written_ = 0, started_ = 0;
  bool placed_ = false;
};

// Puts the placed file (an open descriptor, synced and dated) at
// root/relative as well: as a second name of the same file where both lie on
// one file system (nothing writes into a placed file: an update renames a new
// one over it), else as a copy made the same way as the file.
void CopyBelow(int source, const fs::path& root, const fs::path& relative, int32_t age) {
  {
    Fd dir = OpenFolderBelow(root, relative);
    const std::string name = relative.filename().string(), temporary = NameBeside(name);
    const std::string self = "/proc/self/fd/" + std::to_string(source);
    // Linking through /proc/self/fd gives the open file a name in the cache folder. linkat fails,
    // for example, across file systems, and then the copy below is made.
    if (::linkat(AT_FDCWD, self.c_str(), dir.get(), temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      // The link is made under a temporary name and renamed, so the cache target is replaced in
      // one step.
      const bool placed = ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) == 0;
      ::unlinkat(dir.get(), temporary.c_str(), 0);  // left when the target was this file already
      if (!placed) Fail(root / relative, "rename");
      ::fsync(dir.get());
      return;
    }
  }
  Temporary copy(root, relative);
  off_t at = 0;
  for (;;) {
    // at advances through the source, and the null output offset moves the copy's own file
    // position. Chunks of up to 1 GiB are copied until a zero return marks the end of the source.
    const ssize_t moved = ::copy_file_range(source, &at, copy.fd(), nullptr, 1 << 30, 0);
    if (moved < 0 && errno == EINTR) continue;
    if (moved < 0) Fail(copy.path(), "copy");
    if (moved == 0) break;
  }
  // Synced, dated and renamed exactly like the fetched file.
  copy.Sync(age);
  copy.Place();
}

// A regular file (not a link) at path with exactly the age.
// A regular file itself (no link) with the listed age. One lstat answers both:
// for a file that is no link it is what a stat would say.
bool IsCurrent(const fs::path& path, int32_t age) {
  struct stat info {};
  // A missing path fails lstat and so counts as not current.
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         sys::FileAgeOfTime(info.st_mtim.tv_sec) == age;
}

// At most limit bytes of root/relative, opened without following a link.
std::optional<std::string> ReadBelow(const fs::path& root, const fs::path& relative, size_t limit) {
  try {
    // OpenFolderBelow creates missing folders and may throw; the catch turns every failure into
    // nullopt.
    Fd dir = OpenFolderBelow(root, relative);
    Fd file(::openat(dir.get(), relative.filename().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (file.get() < 0) return std::nullopt;
    std::string bytes(limit, '\0');
    // One pread from offset 0. A short file is kept as is: a 64-byte file with a limit of 128
    // yields 64 bytes.
    const ssize_t got = ::pread(file.get(), bytes.data(), limit, 0);
    if (got < 0) return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    return bytes;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// The temporary file of a file being fetched and the inflater that fills it.
class TvxFileManager::Output {
 public:
  Output(const fs::path& root, const fs::path& relative, int64_t maxSize, std::function<void(int)> flushBehind)
      : file_(root, relative, std::move(flushBehind)),
        inflater_(
            [this](const char* data, size_t size) {
              // Keeps the first four inflated bytes for IsElf while every byte goes on to the
              // temporary file.
              if (head_.size() < 4) head_.append(data, std::min(size, 4 - head_.size()));
              file_.Write(data, size);
            },
            maxSize) {}
  // Compressed bytes go in here; the inflater's sink above receives the inflated output.
  void Write(std::string_view block) { inflater_.Write(block); }
  void Finish(int32_t age) {
    // The inflater is finished first so its last bytes reach the file before the sync and dating.
    inflater_.Finish();
    file_.Sync(age);
  }
  bool IsElf() const {
    // The literal is split because "\x7fELF" would read the E and F as part of the hex escape.
    return head_ ==
           "\x7f"
           "ELF";
  }
  Temporary& File() { return file_; }

 private:
  Temporary file_;
  std::string head_;
  // Declared after file_ and head_, so both exist before the inflater whose sink writes into them
  // is built.
  TvxInflateStream inflater_;
};

TvxFileManager::TvxFileManager(fs::path instanceDir, fs::path cacheRoot, win::HWND notify, TModuleKeys keys)
    : instanceDir_(std::move(instanceDir)),
      cacheRoot_(std::move(cacheRoot)),
      notify_(notify),
      keys_(std::move(keys)) {
  // The instance csUpdate folder is made before the cache's csUpdate tree is copied into it.
  ForceFileDirs((instanceDir_ / "csUpdate").string() + "/");
  CopyDir(cacheRoot_ / "csUpdate", instanceDir_ / "csUpdate");
}

TvxFileManager::~TvxFileManager() {
  // Connections stop first so no new blocks arrive. stopping_ then makes idle writers return.
  StopAll();
  {
    std::lock_guard guard(lock_);
    stopping_ = true;  // no writer starts; a file being written is left at its next block
  }
  writeQueued_.notify_all();
  for (std::thread& writer : writers_) writer.join();
  // Flush jobs that were never run still own their duplicated descriptors, which no writer will
  // close now.
  for (const Job& job : toWrite_)
    if (job.What == Job::kFlush) ::close(job.Descriptor);
  connections_.reset();  // their threads end before the records go
}

void TvxFileManager::SetConnections(std::unique_ptr<TvxFileConnections> connections) {
  connections_ = std::move(connections);
}

uint8_t TvxFileManager::ListState() const {
  std::lock_guard guard(lock_);
  return listState_;
}

std::vector<std::string> TvxFileManager::PendingOrder() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> order;
  for (const FileInfo* file : pending_)
    if (!file->Complete && !file->Failed) order.push_back(file->Key);
  return order;
}

void TvxFileManager::SortPending() {
  std::stable_sort(pending_.begin(), pending_.end(), [](const FileInfo* a, const FileInfo* b) {
    // Sorts in descending order by Priority, then Wanted, then Needed. (0,1,0) comes before
    // (0,0,1), so a file waited for goes ahead of one only marked needed. The stable sort keeps
    // list order among ties.
    return std::tuple(a->Priority, a->Wanted, a->Needed) > std::tuple(b->Priority, b->Wanted, b->Needed);
  });
}

void TvxFileManager::Run(Afterwards& after) {
  // Dropping an Output runs Temporary's destructor, which unlinks an unplaced part file before the
  // settle check below.
  for (auto& output : after.Discard) output.reset();
  // Settled only once the temporary files are gone, so nothing torn is
  // left when the list counts as current.
  if (after.Settle) {
    std::lock_guard guard(lock_);
    after.Stop |= SettleNowLocked();
  }
  // Wakes and restarts are dropped when no connections have been set.
  if (connections_) {
    for (const auto& [connection, ms] : after.Wakes) connections_->WakeAfter(connection, ms);
    if (after.Restart) connections_->Restart(after.Restart);
  }
  // Stop is also set when settling found the list current, so connections end once nothing is
  // left.
  if (after.Stop) StopAll();
  if (after.Notify && notify_) win::PostMessage(notify_, win::WM_CORE_OPENNEXT, 1, 0);
  // The exchange clears Finish so the signed file's finish job is queued only once.
  if (FileInfo* file = std::exchange(after.Finish, nullptr)) {
    std::lock_guard guard(lock_);
    QueueWriteLocked(*file, true);
  }
}

void TvxFileManager::QueueWriteLocked(FileInfo& file, bool finish) {
  QueueJobLocked({&file, finish ? Job::kFinish : Job::kWrite});
}

void TvxFileManager::QueueFlush(FileInfo& file, int fd) {
  std::lock_guard guard(lock_);
  // A flush still waiting will take what was written since.
  for (const Job& job : toWrite_)
    if (job.What == Job::kFlush && job.File == &file) return;
  // A descriptor of its own: the flush may outlive the writer's file.
  const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  // When the descriptor cannot be duplicated no flush is queued; the fsync in Temporary::Sync
  // still covers the data.
  if (own >= 0) QueueJobLocked({&file, Job::kFlush, own});
}

void TvxFileManager::QueueJobLocked(Job job) {
  toWrite_.push_back(job);
  // A thread is added only when queued plus busy jobs exceed the threads there are. With 2
  // threads, 1 busy and 2 queued, 3 > 2 starts a third if kWriters allows it. Threads live until
  // destruction and idle on writeQueued_.
  if (!stopping_ && writers_.size() < kWriters && toWrite_.size() + busyWriters_ > writers_.size())
    writers_.emplace_back([this] { WriteQueued(); });
  writeQueued_.notify_one();
}

void TvxFileManager::WriteQueued() {
  std::unique_lock guard(lock_);
  for (;;) {
    writeQueued_.wait(guard, [this] { return stopping_ || !toWrite_.empty(); });
    if (stopping_) return;
    // Jobs run first in, first out; the lock is released while a job runs.
    const Job job = toWrite_.front();
    toWrite_.pop_front();
    // busyWriters_ counts jobs being run so WaitForWriters also waits for them, not only for the
    // queue.
    ++busyWriters_;
    guard.unlock();
    if (job.What == Job::kFlush) {
      ::fdatasync(job.Descriptor);
      ::close(job.Descriptor);
    } else if (job.What == Job::kFinish) {
      Finish(*job.File);
    } else {
      WriteBlocks(*job.File);
    }
    guard.lock();
    // writesDone_ is woken only when nothing is running and nothing is queued.
    if (--busyWriters_ == 0 && toWrite_.empty()) writesDone_.notify_all();
  }
}

void TvxFileManager::WaitForWriters() {
  std::unique_lock guard(lock_);
  writesDone_.wait(guard, [this] { return busyWriters_ == 0 && toWrite_.empty(); });
}

void TvxFileManager::MarkNeeded(const std::vector<std::string>& files) {
  bool start = false;
  {
    std::lock_guard guard(lock_);
    bool changed = false;
    for (const std::string& name : files) {
      // Names match in lower case, and names not in the list are ignored.
      const auto found = files_.find(sys::LowerCase(name));
      // Assigns true to Needed and changed together; a file already needed changes nothing.
      if (found != files_.end() && !found->second.Needed) changed = found->second.Needed = true;
    }
    if (changed) SortPending();
    // A login after a logout: the fetch goes on.
    start = listState_ == lsFetching && !running_;
  }
  if (start) StartAll();
}

void TvxFileManager::HandleFileList(bool ok, sys::TMemoryStream* list, TvxCompress& compress) {
  {
    std::lock_guard guard(lock_);
    // lsFailed is not in this test, so a list that failed can be handled again.
    if (listState_ == lsFetching || listState_ == lsCurrent)
      return;  // the list is taken once in the life of the process
    if (!ok || !list) {
      listState_ = lsFailed;
      return;
    }
  }
  // The lock is free while inflating and parsing, so the state is checked again before the result
  // is installed.
  const std::string text(compress.Inflate(list->View()));
  const std::vector<std::string_view> lines = Lines(text);

  std::map<std::string, FileInfo> files;
  std::vector<std::string> order;
  // Each entry is four lines: name, age, priority and block count. A trailing partial group is
  // ignored, so 10 lines give two entries.
  for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
    const std::string name(lines[i]);
    const int64_t blocks = Number(lines[i + 3]);
    const auto place = PlaceOf(name);
    // Refused: a path that is unsafe or outside csUpdate, or more than kMaxBlocks blocks.
    if (!place || blocks > kMaxBlocks) {
      sys::OutputDebugString("TvxFileMgr::HandleFileList() - entry refused: " + name + " (" +
                             std::to_string(blocks) + " blocks)");
      continue;
    }
    FileInfo file;
    file.Name = name;
    file.Key = sys::LowerCase(name);
    file.Relative = std::move(*place);
    file.Age = static_cast<int32_t>(Number(lines[i + 1]));
    // Priority only when the third line is exactly 1.
    file.Priority = Number(lines[i + 2]) == 1;
    // A block count of zero, a negative one or one that does not parse counts as complete. A file
    // already present with the listed age is complete as well.
    file.Complete = blocks <= 0 || IsCurrent(instanceDir_ / file.Relative, file.Age);
    if (!file.Complete) {
      // States, Failures and RetryAt are indexed by block number and sized once here.
      file.Blocks.resize(blocks);
      file.States.assign(blocks, usWaiting);
      file.Failures.assign(blocks, 0);
      file.RetryAt.assign(blocks, Clock::time_point());
    }
    const std::string key = file.Key;
    // A name listed twice, in any case, keeps the later entry but the first one's place in the
    // order.
    auto [at, fresh] = files.try_emplace(key);
    at->second = std::move(file);
    if (fresh) order.push_back(key);
  }

  bool work = false;
  {
    std::lock_guard guard(lock_);
    if (listState_ == lsFetching || listState_ == lsCurrent) return;
    files_ = std::move(files);
    pending_.clear();
    for (const std::string& key : order)
      if (FileInfo& file = files_.at(key); !file.Complete) pending_.push_back(&file);
    work = !pending_.empty();
    // A list with nothing to fetch becomes current at once, and no connection is started.
    listState_ = work ? lsFetching : lsCurrent;
    SortPending();
  }
  if (work) StartAll();
}

void TvxFileManager::WakeIdleLocked(int64_t ms, Afterwards& after) {
  // Only idle connections are woken, and the wakes happen in Run after the lock is released.
  for (const auto& [connection, record] : perConnection_)
    if (record.Idle) after.Wakes.emplace_back(connection, ms);
}

void TvxFileManager::SettleLocked(Afterwards& after) { after.Settle = true; }

// True only for the transition to current: every pending file is complete or failed and none has a
// writer at work. Run then stops the connections.
bool TvxFileManager::SettleNowLocked() {
  if (listState_ != lsFetching) return false;
  for (const FileInfo* file : pending_)
    if ((!file->Complete && !file->Failed) || file->Writing) return false;
  listState_ = lsCurrent;
  return true;
}

bool TvxFileManager::NextBlockLocked(std::string& name, int32_t& index, TvxCommUnit* connection,
                                     Afterwards& after) {
  if (listState_ == lsCurrent) return false;
  const Clock::time_point now = Clock::now();
  std::optional<Clock::time_point> due;
  for (FileInfo* file : pending_) {
    if (file->Complete || file->Failed) continue;
    // Only blocks from Next up to Next+BlockWindow are offered, with at least one. For Next=10 and
    // a window of 4, blocks 10 to 13.
    const size_t end =
        std::min(file->States.size(), static_cast<size_t>(file->Next) + std::max(BlockWindow, 1));
    for (size_t i = file->Next; i < end; ++i) {
      if (file->States[i] != usWaiting) continue;
      if (file->RetryAt[i] > now) {
        // A block still in backoff is skipped, but the earliest retry time is kept for the wake
        // below.
        due = due ? std::min(*due, file->RetryAt[i]) : file->RetryAt[i];
        continue;
      }
      // break leaves only this file; later files can still have their Next block asked, which the
      // look-ahead always allows.
      if (!WithinLookAheadLocked(*file, i)) break;  // asked again when a block is written
      file->States[i] = usRequested;
      ++requested_;
      name = file->Name;
      index = static_cast<int32_t>(i);
      // The ask is recorded per connection so ResetRequested can take it back if that connection
      // goes.
      if (connection) {
        Connection& record = perConnection_[connection];
        record.Outstanding.emplace_back(file, index);
        record.Idle = false;
      }
      return true;
    }
  }
  // Nothing to hand out: the connection is marked idle. With a retry due 250.4 ms ahead, the wake
  // comes after 250 + 1 = 251 ms, since the cast truncates.
  if (connection) {
    perConnection_[connection].Idle = true;
    if (due)
      after.Wakes.emplace_back(connection,
                               std::chrono::duration_cast<std::chrono::milliseconds>(*due - now).count() + 1);
  }
  SettleLocked(after);
  return false;
}

bool TvxFileManager::GetNextBlock(std::string& name, int32_t& index, TvxCommUnit* connection) {
  Afterwards after;
  bool found;
  {
    std::lock_guard guard(lock_);
    found = NextBlockLocked(name, index, connection, after);
  }
  Run(after);
  return found;
}

namespace {

void BlockRequest(TXmlStream& message, const std::string& name, int32_t index) {
  message.Clear(true, true);
  message.Operate = "500103";
  message.SetValue("filename", name);
  message.SetValue("blockindex", std::to_string(index));
}

}  // namespace

bool TvxFileManager::NextBlockRequest(TXmlStream& message, TvxCommUnit* connection) {
  std::string name;
  int32_t index = 0;
  // An empty name and index mean no request; the message is then left untouched.
  if (!GetNextBlock(name, index, connection)) return false;
  BlockRequest(message, name, index);
  return true;
}

bool TvxFileManager::ResumeRequest(TXmlStream& message, TvxCommUnit* connection) {
  std::string name;
  int32_t index = 0;
  Afterwards after;
  bool found = false;
  {
    std::lock_guard guard(lock_);
    const auto record = perConnection_.find(connection);
    // Only an idle connection is given a block, so one with a request in flight gets no second one
    // here.
    if (record != perConnection_.end() && record->second.Idle)
      found = NextBlockLocked(name, index, connection, after);
  }
  Run(after);
  if (found) BlockRequest(message, name, index);
  return found;
}

void TvxFileManager::ResetRequested(TvxCommUnit* connection) {
  Afterwards after;
  {
    std::lock_guard guard(lock_);
    bool freed = false;
    // Only blocks still requested go back to waiting, and requested_ drops once for each.
    auto takeBack = [&](FileInfo* file, size_t index) {
      if (!file->Complete && !file->Failed && index < file->States.size() &&
          file->States[index] == usRequested) {
        file->States[index] = usWaiting;
        --requested_;
        freed = true;
      }
    };
    if (connection) {
      if (const auto record = perConnection_.find(connection); record != perConnection_.end()) {
        for (const auto& [file, index] : record->second.Outstanding)
          takeBack(file, static_cast<size_t>(index));
        perConnection_.erase(record);
      }
    } else {
      for (FileInfo* file : pending_)
        for (size_t i = 0; i < file->States.size(); ++i) takeBack(file, i);
      for (auto& [unit, record] : perConnection_) record.Outstanding.clear();
    }
    // Freed blocks can be asked at once, so idle connections are woken with no delay.
    if (freed) WakeIdleLocked(0, after);
  }
  Run(after);
}

void TvxFileManager::ConnectionClosed(TvxCommUnit* connection) {
  ResetRequested(connection);
  Afterwards after;
  {
    std::lock_guard guard(lock_);
    // The closed connection is restarted only while the list is being fetched and the fetch is
    // running.
    if (listState_ == lsFetching && running_) after.Restart = connection;
  }
  Run(after);
}

void TvxFileManager::StartAll() {
  {
    std::lock_guard guard(lock_);
    // Nothing starts once the list is current or before connections are set.
    if (listState_ == lsCurrent || !connections_) return;
    running_ = true;
  }
  connections_->StartAll();
}

void TvxFileManager::StopAll() {
  {
    std::lock_guard guard(lock_);
    running_ = false;
  }
  if (connections_) connections_->StopAll();
}

bool TvxFileManager::WithinLookAheadLocked(const FileInfo& file, size_t index) const {
  // The file's Next block is always allowed so writing can go on. Other blocks need held bytes
  // plus one largest block per request to fit: 3 MiB held, 2 requested and 1 MiB blocks give 3 + 3
  // = 6 MiB, which fits a limit of 8 MiB.
  return index == static_cast<size_t>(file.Next) ||
         heldBytes_ + (requested_ + 1) * blockBytes_ <= LookAheadBytes;
}

void TvxFileManager::DiscardFailedOutputLocked(FileInfo& file, Afterwards& after) {
  if (file.Out) after.Discard.push_back(std::move(file.Out));
  SettleLocked(after);  // the list may be current once the temporary file is gone
}

// Keeps requested_ and heldBytes_ in step with the blocks it frees; the caller decides what States
// becomes.
void TvxFileManager::DropBlocksLocked(FileInfo& file) {
  for (size_t i = 0; i < file.States.size(); ++i) {
    if (file.States[i] == usRequested) --requested_;
    if (file.Blocks[i]) {
      heldBytes_ -= file.Blocks[i]->Size();
      file.Blocks[i].reset();
    }
  }
}

void TvxFileManager::FailLocked(FileInfo& file, Afterwards& after) {
  file.Failed = true;
  file.AwaitingSignature = false;
  DropBlocksLocked(file);
  file.Blocks.clear();
  file.States.clear();
  file.Failures.clear();
  file.RetryAt.clear();
  // A writer at work discards its output itself when it sees the failure.
  if (!file.Writing && file.Out) after.Discard.push_back(std::move(file.Out));
  after.Notify = true;
  // A file that waits for this signature cannot be checked now.
  if (file.Key.ends_with(".sig"))
    if (const auto signed_ = files_.find(file.Key.substr(0, file.Key.size() - 4));
        signed_ != files_.end() && signed_->second.AwaitingSignature) {
      sys::OutputDebugString("TvxFileMgr - " + signed_->second.Name + " failed: its signature cannot be had");
      signed_->second.Unverified = true;
      FailLocked(signed_->second, after);
    }
  SettleLocked(after);
}

void TvxFileManager::RetryOrFailLocked(FileInfo& file, const std::string& why, Afterwards& after,
                                       bool unverified) {
  sys::OutputDebugString("TvxFileMgr::HandleBlock() - " + file.Name + ": " + why);
  file.Unverified = unverified;
  file.Writing = false;  // the writer ends here
  // The first failure starts the whole file over; the second fails it.
  if (++file.AssemblyFailures >= 2) {
    FailLocked(file, after);  // fetched twice and still bad
    return;
  }
  file.AwaitingSignature = false;
  if (file.Out) after.Discard.push_back(std::move(file.Out));
  file.Next = 0;
  DropBlocksLocked(file);
  // Requests still in flight count as waiting again. A late reply is still stored, since its state
  // is not received.
  std::fill(file.States.begin(), file.States.end(), usWaiting);
  WakeIdleLocked(0, after);
}

void TvxFileManager::HandleBlock(const std::string& name, int32_t index, TvxCompress&,
                                 sys::TMemoryStream& bytes, bool ok, TvxCommUnit* connection) {
  Afterwards after;
  // Allocated before taking the lock, so the allocation happens outside it.
  auto block = ok ? std::make_unique<sys::TMemoryStream>() : nullptr;
  {
    std::lock_guard guard(lock_);
    const auto found = files_.find(sys::LowerCase(name));
    if (found == files_.end()) return;
    FileInfo& file = found->second;
    if (const auto record = perConnection_.find(connection); record != perConnection_.end()) {
      auto& outstanding = record->second.Outstanding;
      // The answered ask leaves the connection's record, whatever its outcome.
      const auto asked = std::find(outstanding.begin(), outstanding.end(), std::make_pair(&file, index));
      if (asked != outstanding.end()) outstanding.erase(asked);
    }
    if (file.Complete) {
      after.Notify = true;
    } else if (file.Failed || index < file.Next || static_cast<size_t>(index) >= file.States.size()) {
      // a late or duplicate reply, or no block of the file
    } else if (!ok) {
      if (file.States[index] == usRequested) {
        --requested_;
        if (++file.Failures[index] > kBlockRetries) {
          sys::OutputDebugString("TvxFileMgr::HandleBlock() - " + file.Name + " failed: block " +
                                 std::to_string(index) + " refused " + std::to_string(file.Failures[index]) +
                                 " times");
          FailLocked(file, after);
        } else {
          file.States[index] = usWaiting;
          // The pause doubles with each failure: with FirstRetryPause at 500, failures 1, 2 and 3
          // wait 500, 1000 and 2000 ms.
          const int64_t pause = FirstRetryPause << (file.Failures[index] - 1);
          file.RetryAt[index] = Clock::now() + std::chrono::milliseconds(pause);
          WakeIdleLocked(pause + 1, after);
        }
      }
    } else if (file.States[index] != usReceived) {  // else a duplicate: the first one stays
      if (file.States[index] == usRequested) --requested_;
      // Swap takes the reply's bytes without copying, and the caller's stream gets the empty one.
      block->Swap(bytes);
      heldBytes_ += block->Size();
      blockBytes_ = std::max(blockBytes_, block->Size());
      file.Blocks[index] = std::move(block);
      file.States[index] = usReceived;
      // A writer is queued only for the block next in order with no writer at work. A running
      // writer takes later blocks itself.
      if (!file.Writing && !file.AwaitingSignature && index == file.Next) {
        file.Writing = true;
        QueueWriteLocked(file, false);
      }
    }
  }
  Run(after);
}

void TvxFileManager::WriteBlocks(FileInfo& file) {
  for (;;) {
    std::unique_ptr<sys::TMemoryStream> block;
    bool last = false;
    {
      Afterwards after;
      {
        std::lock_guard guard(lock_);
        // Blocks are written strictly in index order. The writer stops at a block not yet received
        // and clears Writing, so HandleBlock queues it again later.
        const bool due =
            static_cast<size_t>(file.Next) < file.States.size() && file.States[file.Next] == usReceived;
        if (file.Failed || !due || stopping_) {
          if (file.Failed) DiscardFailedOutputLocked(file, after);
          file.Writing = false;
        } else {
          // The block leaves the file under the lock, but heldBytes_ keeps counting it until it is
          // written.
          block = std::move(file.Blocks[file.Next]);
          ++file.Next;
          last = static_cast<size_t>(file.Next) == file.States.size();
        }
      }
      if (!block) {
        Run(after);
        return;
      }
    }
    std::string failure;
    try {
      // The output is made on the first block. Its flush-behind hook queues a flush job with the
      // file's descriptor.
      if (!file.Out)
        file.Out = std::make_unique<Output>(instanceDir_, file.Relative, TvxCompress::kDefaultMaxSize,
                                            [this, &file](int fd) { QueueFlush(file, fd); });
      file.Out->Write(block->View());
      // The last block finishes the inflater and syncs the file before Finish checks any
      // signature.
      if (last) file.Out->Finish(file.Age);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    const int64_t written = block->Size();
    block.reset();
    Afterwards after;
    bool ended = true;
    {
      std::lock_guard guard(lock_);
      heldBytes_ -= written;
      WakeIdleLocked(0, after);  // the window and the look-ahead have room again
      if (file.Failed) {         // meanwhile, by a block refused too often
        DiscardFailedOutputLocked(file, after);
        file.Writing = false;
      } else if (!failure.empty()) {
        RetryOrFailLocked(file, failure, after);
      } else {
        ended = false;
      }
    }
    Run(after);
    if (ended) return;
    if (last) {
      Finish(file);
      return;
    }
  }
}

void TvxFileManager::Finish(FileInfo& file) {
  Afterwards after;
  std::optional<fs::path> signature;
  bool later = false;
  {
    std::lock_guard guard(lock_);
    file.AwaitingSignature = false;
    // Writing stays set during the check so SettleNowLocked does not count the file as done.
    file.Writing = true;
    // An ELF file needs a complete "<key>.sig" entry unless the keys allow unsigned files.
    if (file.Out->IsElf() && !keys_.AllowUnsigned()) {
      const auto sig = files_.find(file.Key + ".sig");
      if (sig == files_.end() || sig->second.Failed) {
        RetryOrFailLocked(file, "no signature", after, true);
      } else if (!sig->second.Complete) {
        // When the signature completes, its own Finish queues this file's finish through
        // Afterwards.
        file.AwaitingSignature = true;  // checked when the signature has come
        file.Writing = false;
      } else {
        signature = sig->second.Relative;
      }
      later = !signature;
    }
  }
  if (later) {
    Run(after);
    return;
  }
  std::string failure;
  bool unverified = false;
  try {
    if (signature) {
      // At most 128 bytes of the signature file are read.
      const auto bytes = ReadBelow(instanceDir_, *signature, 128);
      unverified = !bytes || !keys_.VerifyDescriptor(file.Out->File().fd(), file.Name, *bytes);
      if (unverified) throw sys::Exception("签名无效");
    }
    file.Out->File().Place();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    try {
      // A failed cache copy is only logged; the file in the instance folder counts.
      CopyBelow(file.Out->File().fd(), cacheRoot_, file.Relative, file.Age);
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxFileMgr::HandleBlock() - cache copy: " + std::string(e.what()));
    }
  }
  {
    std::lock_guard guard(lock_);
    if (!failure.empty()) {
      RetryOrFailLocked(file, failure, after, unverified);
    } else {
      file.Complete = true;
      file.Writing = false;
      // The temporary is placed by now, so dropping the Output unlinks nothing.
      after.Discard.push_back(std::move(file.Out));
      DropBlocksLocked(file);
      file.Blocks.clear();
      file.States.clear();
      file.Failures.clear();
      file.RetryAt.clear();
      after.Notify = true;
      if (file.Key.ends_with(".sig"))
        if (const auto signed_ = files_.find(file.Key.substr(0, file.Key.size() - 4));
            signed_ != files_.end() && signed_->second.AwaitingSignature) {
          signed_->second.AwaitingSignature = false;
          signed_->second.Writing = true;
          // The waiting signed file is finished now that its signature is in place; Run queues it.
          after.Finish = &signed_->second;
        }
      SettleLocked(after);
    }
  }
  Run(after);
}

bool TvxFileManager::IsPending(const std::string& name) {
  bool start = false;
  {
    std::lock_guard guard(lock_);
    const auto found = files_.find(sys::LowerCase(name));
    if (found == files_.end() || found->second.Complete || found->second.Failed) return false;
    // Marking a file wanted moves it forward in the order.
    if (!found->second.Wanted) {
      found->second.Wanted = true;
      SortPending();
    }
    // A file is waited for while the connections are stopped (after a
    // logout): they start again, so it never waits for ever.
    start = listState_ == lsFetching && !running_;
  }
  if (start) StartAll();
  return true;
}

void TvxFileManager::Progress(const std::string& key, int& position, int& maximum) const {
  std::lock_guard guard(lock_);
  position = maximum = 0;
  if (const auto found = files_.find(key); found != files_.end()) {
    // Completion clears States, so a finished file reports 0 of 0.
    maximum = static_cast<int>(found->second.States.size());
    position = static_cast<int>(
        std::count(found->second.States.begin(), found->second.States.end(), uint8_t{usReceived}));
  }
}

TFileWait TvxFileManager::WaitForFile(const std::string& file) {
  // Keys are the listed names in lower case, so the name is joined with a backslash as the list
  // writes it.
  const std::string key = sys::LowerCase("csUpdate\\" + file);
  auto settled = [this, &key] {
    std::lock_guard guard(lock_);
    const auto found = files_.find(key);
    // A name not in the list, or one not failed, counts as present.
    if (found == files_.end() || !found->second.Failed) return TFileWait::Present;
    return found->second.Unverified ? TFileWait::Unverified : TFileWait::Failed;
  };
  if (!IsPending(key)) return settled();
  Cancel = false;
  ShowWaitBox(false, kWaitHint);
  TFileWait result = TFileWait::Present;
  for (;;) {
    if (Cancel) {
      result = TFileWait::Cancelled;
      break;
    }
    if (!IsPending(key)) {
      result = settled();
      break;
    }
    int position = 0, maximum = 0;
    Progress(key, position, maximum);
    // Result codes 1 and 2 from the wait box end the wait as cancelled.
    if (const int code = PollWaitBox(position, maximum, 1000); code == 1 || code == 2) {
      result = TFileWait::Cancelled;
      break;
    }
  }
  HideWaitBox();
  return result;
}
