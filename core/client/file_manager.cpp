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

int64_t Number(std::string_view text) {
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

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
  if (!relative || sys::LowerCase(relative->begin()->string()) != "csupdate" || std::next(relative->begin()) == relative->end())
    return std::nullopt;
  fs::path place = "csUpdate";
  for (auto part = std::next(relative->begin()); part != relative->end(); ++part)
    place /= sys::LowerCase(part->string());
  return place;
}

class Fd {
public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0)
      ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }

private:
  int fd_;
};

[[noreturn]] void Fail(const fs::path& path, const char* what) {
  throw sys::EOSError("无法保存文件[" + path.string() + "]: " + what + ": " + std::strerror(errno), errno);
}

// Writes bytes as root/relative: each folder below root is opened without
// following a link (made when missing), the bytes go to a temporary file
// beside the target, which is synced, dated and renamed over it.
void WriteBelow(const fs::path& root, const fs::path& relative, std::string_view bytes, int32_t age) {
  Fd dir(::open(root.c_str(), O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0)
    Fail(root, "open");
  for (const fs::path& part : relative.parent_path()) {
    if (::mkdirat(dir.get(), part.c_str(), 0700) != 0 && errno != EEXIST)
      Fail(root / relative, "mkdir");
    Fd next(::openat(dir.get(), part.c_str(), O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0)
      Fail(root / relative, "open folder");
    dir = std::move(next);
  }
  static std::atomic<unsigned> serial{0};
  const std::string name = relative.filename().string();
  const std::string temporary = "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".part";
  Fd out(::openat(dir.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.get() < 0)
    Fail(root / relative, "create");
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t put = ::write(out.get(), bytes.data() + done, bytes.size() - done);
    ok = put > 0;
    done += put > 0 ? static_cast<size_t>(put) : 0;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(out.get());
  if (!ok || ::fsync(out.get()) != 0 || sys::FileSetDate(self, age) != 0 ||
      ::renameat(dir.get(), temporary.c_str(), dir.get(), name.c_str()) != 0) {
    const int error = errno;
    ::unlinkat(dir.get(), temporary.c_str(), 0);
    errno = error;
    Fail(root / relative, "write");
  }
  ::fsync(dir.get());
}

// A regular file (not a link) at path with exactly the age.
bool IsCurrent(const fs::path& path, int32_t age) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && sys::FileAge(path) == age;
}

}  // namespace

TvxFileManager::TvxFileManager(fs::path instanceDir, fs::path cacheRoot, win::HWND notify, Connections connections)
    : instanceDir_(std::move(instanceDir)), cacheRoot_(std::move(cacheRoot)), notify_(notify),
      connections_(std::move(connections)) {
  ForceFileDirs((instanceDir_ / "csUpdate").string() + "/");
  CopyDir(cacheRoot_ / "csUpdate", instanceDir_ / "csUpdate");
}

TvxFileManager::~TvxFileManager() { StopAll(); }

uint8_t TvxFileManager::ListState() const {
  std::lock_guard guard(lock_);
  return listState_;
}

std::vector<std::string> TvxFileManager::PendingOrder() const {
  std::lock_guard guard(lock_);
  std::vector<std::string> order;
  for (const FileInfo* file : pending_)
    if (!file->Complete && !file->Failed)
      order.push_back(file->Key);
  return order;
}

void TvxFileManager::SortPending() {
  std::stable_sort(pending_.begin(), pending_.end(), [](const FileInfo* a, const FileInfo* b) {
    return std::tuple(a->Priority, a->Wanted, a->Needed) > std::tuple(b->Priority, b->Wanted, b->Needed);
  });
}

void TvxFileManager::MarkNeeded(const std::vector<std::string>& files) {
  std::lock_guard guard(lock_);
  bool changed = false;
  for (const std::string& name : files) {
    const auto found = files_.find(sys::LowerCase(name));
    if (found != files_.end() && !found->second.Needed)
      changed = found->second.Needed = true;
  }
  if (changed)
    SortPending();
}

void TvxFileManager::HandleFileList(bool ok, sys::TMemoryStream* list, TvxCompress& compress) {
  {
    std::lock_guard guard(lock_);
    if (listState_ == lsFetching || listState_ == lsCurrent)
      return;  // the list is taken once in the life of the process
    if (!ok || !list) {
      listState_ = lsFailed;
      return;
    }
  }
  const std::string text(compress.Inflate(list->View()));
  const std::vector<std::string_view> lines = Lines(text);

  std::map<std::string, FileInfo> files;
  std::vector<std::string> order;
  for (size_t i = 0; i + 4 <= lines.size(); i += 4) {
    const std::string name(lines[i]);
    const int64_t blocks = Number(lines[i + 3]);
    const auto place = PlaceOf(name);
    if (!place || blocks > kMaxBlocks) {
      sys::OutputDebugString("TvxFileMgr::HandleFileList() - entry refused: " + name + " (" +
                             std::to_string(blocks) + " blocks)");
      continue;
    }
    FileInfo file;
    file.Name = name;
    file.Key = sys::LowerCase(name);
    file.Relative = *place;
    file.Age = static_cast<int32_t>(Number(lines[i + 1]));
    file.Priority = Number(lines[i + 2]) == 1;
    file.Complete = blocks <= 0 || IsCurrent(instanceDir_ / file.Relative, file.Age);
    if (!file.Complete) {
      file.Blocks.resize(blocks);
      file.States.assign(blocks, usWaiting);
      file.Failures.assign(blocks, 0);
    }
    const std::string key = file.Key;
    if (files.insert_or_assign(key, std::move(file)).second)
      order.push_back(key);
  }

  bool work = false;
  {
    std::lock_guard guard(lock_);
    if (listState_ == lsFetching || listState_ == lsCurrent)
      return;
    files_ = std::move(files);
    pending_.clear();
    for (const std::string& key : order)
      if (FileInfo& file = files_.at(key); !file.Complete)
        pending_.push_back(&file);
    work = !pending_.empty();
    listState_ = work ? lsFetching : lsCurrent;
    SortPending();
  }
  if (work)
    StartAll();
}

bool TvxFileManager::GetNextBlock(std::string& name, int32_t& index) {
  {
    std::lock_guard guard(lock_);
    if (listState_ == lsCurrent)
      return false;
    bool unfinished = false;
    for (FileInfo* file : pending_) {
      if (file->Complete || file->Failed)
        continue;
      unfinished = true;
      if (file->Assembling)
        continue;
      const auto waiting = std::find(file->States.begin(), file->States.end(), usWaiting);
      if (waiting != file->States.end()) {
        *waiting = usRequested;
        name = file->Name;
        index = static_cast<int32_t>(waiting - file->States.begin());
        return true;
      }
    }
    if (unfinished || listState_ != lsFetching)
      return false;
    listState_ = lsCurrent;
  }
  StopAll();
  return false;
}

bool TvxFileManager::NextBlockRequest(TXmlStream& message) {
  std::string name;
  int32_t index = 0;
  if (!GetNextBlock(name, index))
    return false;
  message.Clear(true, true);
  message.Operate = "500103";
  message.SetValue("filename", name);
  message.SetValue("blockindex", std::to_string(index));
  return true;
}

void TvxFileManager::HandleBlock(const std::string& name, int32_t index, TvxCompress& compress,
                                 sys::TMemoryStream& bytes, bool ok) {
  std::string payload;
  FileInfo* ready = nullptr;
  {
    std::lock_guard guard(lock_);
    const auto found = files_.find(sys::LowerCase(name));
    if (found == files_.end())
      return;
    FileInfo& file = found->second;
    if (file.Complete) {
      if (notify_)
        win::PostMessage(notify_, win::WM_CORE_OPENNEXT, 1, 0);
      return;
    }
    if (file.Failed || file.Assembling || index < 0 || static_cast<size_t>(index) >= file.States.size())
      return;
    if (!ok) {
      if (file.States[index] != usRequested)
        return;
      if (++file.Failures[index] > kBlockRetries) {
        sys::OutputDebugString("TvxFileMgr::HandleBlock() - " + file.Name + " failed: block " +
                               std::to_string(index) + " refused " + std::to_string(file.Failures[index]) + " times");
        file.Failed = true;
        file.Blocks.clear();
        file.States.clear();
      } else {
        file.States[index] = usWaiting;
      }
      return;
    }
    file.Blocks[index].assign(bytes.View());
    file.States[index] = usReceived;
    if (std::any_of(file.States.begin(), file.States.end(), [](uint8_t s) { return s != usReceived; }))
      return;
    file.Assembling = true;
    for (std::string& block : file.Blocks) {
      payload += block;
      std::string().swap(block);
    }
    ready = &file;
  }
  Assemble(*ready, std::move(payload), compress);
}

void TvxFileManager::Assemble(FileInfo& file, std::string payload, TvxCompress& compress) {
  bool done = false;
  try {
    const std::string_view bytes = compress.Inflate(payload);
    WriteBelow(instanceDir_, file.Relative, bytes, file.Age);
    try {
      WriteBelow(cacheRoot_, file.Relative, bytes, file.Age);
    } catch (const std::exception& e) {
      sys::OutputDebugString("TvxFileMgr::HandleBlock() - cache copy: " + std::string(e.what()));
    }
    done = true;
  } catch (const std::exception& e) {
    sys::OutputDebugString("TvxFileMgr::HandleBlock() - " + file.Name + ": " + e.what());
  }
  {
    std::lock_guard guard(lock_);
    file.Assembling = false;
    if (done) {
      file.Complete = true;
      file.Blocks.clear();
      file.States.clear();
    } else if (++file.AssemblyFailures >= 2) {
      file.Failed = true;  // fetched twice and still bad
      file.Blocks.clear();
      file.States.clear();
    } else {
      std::fill(file.States.begin(), file.States.end(), usWaiting);
    }
  }
  if (done && notify_)
    win::PostMessage(notify_, win::WM_CORE_OPENNEXT, 1, 0);
}

void TvxFileManager::ResetRequested() {
  std::lock_guard guard(lock_);
  for (FileInfo* file : pending_)
    std::replace(file->States.begin(), file->States.end(), uint8_t{usRequested}, uint8_t{usWaiting});
}

void TvxFileManager::StartAll() {
  if (ListState() != lsCurrent && connections_)
    connections_(true);
}

void TvxFileManager::StopAll() {
  if (connections_)
    connections_(false);
}

bool TvxFileManager::IsPending(const std::string& name) {
  std::lock_guard guard(lock_);
  const auto found = files_.find(sys::LowerCase(name));
  if (found == files_.end() || found->second.Complete || found->second.Failed)
    return false;
  if (!found->second.Wanted) {
    found->second.Wanted = true;
    SortPending();
  }
  return true;
}

void TvxFileManager::Progress(const std::string& key, int& position, int& maximum) const {
  std::lock_guard guard(lock_);
  position = maximum = 0;
  if (const auto found = files_.find(key); found != files_.end()) {
    maximum = static_cast<int>(found->second.States.size());
    position = static_cast<int>(std::count(found->second.States.begin(), found->second.States.end(),
                                           uint8_t{usReceived}));
  }
}

bool TvxFileManager::WaitForFile(const std::string& file) {
  const std::string key = sys::LowerCase("csUpdate\\" + file);
  auto settled = [this, &key] {
    std::lock_guard guard(lock_);
    const auto found = files_.find(key);
    return found == files_.end() || !found->second.Failed;
  };
  if (!IsPending(key))
    return settled();
  Cancel = false;
  ShowWaitBox(false, kWaitHint);
  bool result = true;
  for (;;) {
    if (Cancel) {
      result = false;
      break;
    }
    if (!IsPending(key)) {
      result = settled();
      break;
    }
    int position = 0, maximum = 0;
    Progress(key, position, maximum);
    if (const int code = PollWaitBox(position, maximum, 1000); code == 1 || code == 2) {
      result = false;
      break;
    }
  }
  HideWaitBox();
  return result;
}
