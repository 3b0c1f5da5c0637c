/*
 * Resolves the per-user root folder, makes folders private to the current user, turns names from
 * outside into checked relative paths, and reads and writes whole files. UserRoot takes the
 * override set by SetUserRoot or ScopedUserRoot under a shared mutex, or else a folder under the
 * XDG cache folder, and passes it through EnsurePrivateFolder on each call. WriteFileAtomic writes
 * a uniquely named temporary file beside the target and renames it into place. The readers work
 * through a descriptor that FileDescriptor closes on every exit.
 */
#include "platform/base/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/exception.h"

namespace sys {
namespace {

// Function-local statics are built on their first call, so they are ready whenever the first
// caller arrives.
std::mutex& RootMutex() {
  static std::mutex mutex;
  return mutex;
}
// An empty path means no override. It is read or written only while RootMutex is held.
std::filesystem::path& RootOverride() {
  static std::filesystem::path root;
  return root;
}

// HOME is used only when it is absolute. Otherwise the password database entry of the effective
// user is used, and with neither the call throws.
std::filesystem::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home == '/') return home;
  if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  throw EPathError("The home folder of the user is unknown");
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback under home.
std::filesystem::path XdgFolder(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return HomeFolder() / fallback;
}

// Owns one descriptor and closes it on scope exit unless release has handed it back. A negative
// value means nothing is owned.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Called before an explicit close so that the destructor does not close the same descriptor a
  // second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string CreateError(const std::filesystem::path& path, int code) {
  return "Cannot create file \"" + path.string() + "\". " + std::strerror(code);
}

std::string OpenError(const std::filesystem::path& path, int code) {
  return "Cannot open file \"" + path.string() + "\". " + std::strerror(code);
}

}  // namespace

std::filesystem::path UserRoot() {
  std::filesystem::path root;
  {
    // The override is copied under the lock, and the lock is dropped before any folder is created,
    // so slow filesystem calls never hold RootMutex.
    std::lock_guard lock(RootMutex());
    root = RootOverride();
  }
  if (root.empty()) root = XdgFolder("XDG_CACHE_HOME", ".cache") / "VessaBS";
  return EnsurePrivateFolder(root);
}

void SetUserRoot(std::filesystem::path root) {
  std::lock_guard lock(RootMutex());
  RootOverride() = std::move(root);
}

// Swaps the new root in and keeps the one it replaced, which the destructor puts back, so nested
// scopes unwind to each earlier value.
ScopedUserRoot::ScopedUserRoot(std::filesystem::path root) {
  std::lock_guard lock(RootMutex());
  previous_ = std::exchange(RootOverride(), std::move(root));
}

ScopedUserRoot::~ScopedUserRoot() { SetUserRoot(std::move(previous_)); }

const std::filesystem::path& EnsurePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  // Errors while creating the parents are ignored here. A missing parent then shows up as the
  // mkdir failure below.
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), error);
  // An existing entry is accepted here and checked next, so a second call on the same folder
  // succeeds.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    throw EPathError("Cannot create folder \"" + folder.string() + "\". " + std::strerror(errno));
  struct stat info {};
  // lstat does not follow links, so a symbolic link to a folder fails the S_ISDIR check below as
  // "not a folder".
  if (::lstat(folder.c_str(), &info) != 0)
    throw EPathError("Cannot use folder \"" + folder.string() + "\". " + std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) throw EPathError("\"" + folder.string() + "\" is not a folder");
  if (info.st_uid != ::geteuid())
    throw EPathError("The folder \"" + folder.string() + "\" belongs to another user");
  // Only loosened modes are changed. 0755 has group and other bits (0755 & 077 = 055) and is reset
  // to 0700, while 0700 & 077 is 0 and skips chmod.
  if ((info.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
    throw EPathError("Cannot make folder \"" + folder.string() + "\" private. " + std::strerror(errno));
  // Returns its argument by reference, so the caller must keep that path alive while it uses the
  // result.
  return folder;
}

std::optional<std::filesystem::path> CheckRelativeName(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
  // Joined as text and made a path once: a file list checks thousands of
  // names, and appending part by part costs a path's component list each time.
  std::string joined;
  joined.reserve(name.size());
  std::size_t start = 0;
  // The loop runs while start <= size so that a trailing separator yields one last empty part. For
  // "a/", the first part is "a" and start becomes 2, which equals the size; the empty part then
  // refuses the name.
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    for (char c : part)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ':') return std::nullopt;
    // Both separators come out as '/', so "a\\b" becomes "a/b".
    if (!joined.empty()) joined += '/';
    joined.append(part);
    start = end + 1;
  }
  return std::filesystem::path(std::move(joined));
}

std::filesystem::path SafeJoin(const std::filesystem::path& base, std::string_view name) {
  const std::optional<std::filesystem::path> relative = CheckRelativeName(name);
  if (!relative) throw EPathError("Invalid file name: '" + std::string(name) + "'");
  return base / *relative;
}

void WriteFileAtomic(const std::filesystem::path& path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  // The process id and a per-process counter keep temporary names apart across processes and
  // threads. O_EXCL makes creation fail rather than reuse an existing file.
  temp += ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
  FileDescriptor fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  // A missing parent folder fails here, and the error names the target path, not the temporary
  // one.
  if (fd.get() < 0) throw EFCreateError(CreateError(path, errno));
  // A replaced file keeps its permissions.
  struct stat existing {};
  // Only a regular file at path lends its mode bits. Otherwise the new file gets 0666 minus the
  // umask.
  if (::stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
    ::fchmod(fd.get(), existing.st_mode & 07777);
  // Removes the temporary file before throwing. A descriptor that is still open is closed by fd's
  // destructor.
  const auto fail = [&](int code) {
    ::unlink(temp.c_str());
    throw EFCreateError(CreateError(path, code));
  };
  std::size_t written = 0;
  // write may store fewer bytes than asked, so the loop resumes from the first unwritten byte and
  // retries calls interrupted by a signal.
  while (written < data.size()) {
    const ssize_t n = ::write(fd.get(), data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, so a crash never leaves an empty file under the real name.
  if (::fsync(fd.get()) != 0) fail(errno);
  // release clears fd first, so a failed close is not followed by a second close in the
  // destructor.
  if (::close(fd.release()) != 0) fail(errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) fail(errno);
}

std::optional<std::string> TryReadFileBytes(const std::filesystem::path& path) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    // Only a missing file yields nothing. Any other open failure throws.
    if (errno == ENOENT) return std::nullopt;
    throw EFOpenError(OpenError(path, errno));
  }
  struct stat info {};
  // A folder can be opened read-only, so it is refused here with EISDIR rather than failing later
  // in read.
  if (::fstat(fd.get(), &info) == 0 && S_ISDIR(info.st_mode)) throw EFOpenError(OpenError(path, EISDIR));
  std::string bytes;
  char buffer[64 * 1024];
  // Reads 64 KiB at a time until read returns 0 at end of file, retrying when a signal interrupts
  // it.
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EFOpenError(OpenError(path, errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::optional<std::string> bytes = TryReadFileBytes(path);
  // The missing-file case of TryReadFileBytes becomes an error reported as ENOENT.
  if (!bytes) throw EFOpenError(OpenError(path, ENOENT));
  return std::move(*bytes);
}

}  // namespace sys
