// Files and folders of the system: the per-user root, private folders, names
// that come from outside, and atomic writes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// The per-user root $XDG_CACHE_HOME/VessaBS/ (default ~/.cache/VessaBS/),
// created with mode 0700 on first use. Raises EPathError when it is not a
// folder or belongs to another user.
std::filesystem::path UserRoot();
// Redirects the per-user root (an empty path restores the default). For tests.
void SetUserRoot(std::filesystem::path root);

class ScopedUserRoot {
 public:
  explicit ScopedUserRoot(std::filesystem::path root);
  ~ScopedUserRoot();
  ScopedUserRoot(const ScopedUserRoot&) = delete;
  ScopedUserRoot& operator=(const ScopedUserRoot&) = delete;

 private:
  std::filesystem::path previous_;
};

// Creates folder (and its parents) when missing, the folder itself with mode
// 0700; raises EPathError when it is not a folder, is a symbolic link or
// belongs to another user. Returns folder.
const std::filesystem::path& EnsurePrivateFolder(const std::filesystem::path& folder);

// A name that came from outside (the server, a page), with '\\' or '/' between
// its parts, made a relative path: nothing when it is empty, absolute, has a
// drive part or ':' anywhere, a part that is "." or "..", an empty part, or a
// control character.
std::optional<std::filesystem::path> CheckRelativeName(std::string_view name);
// base / CheckRelativeName(name); raises EPathError "Invalid file name: '<name>'".
std::filesystem::path SafeJoin(const std::filesystem::path& base, std::string_view name);

// Writes data to a temporary file beside path, then renames it over path, so
// readers see the old or the new content, never a part. Raises EFCreateError
// "Cannot create file \"<path>\". <reason>".
void WriteFileAtomic(const std::filesystem::path& path, std::string_view data);
// The whole file; raises EFOpenError "Cannot open file \"<path>\". <reason>".
std::string ReadFileBytes(const std::filesystem::path& path);
// As ReadFileBytes; nothing when the file does not exist.
std::optional<std::string> TryReadFileBytes(const std::filesystem::path& path);

}  // namespace sys
