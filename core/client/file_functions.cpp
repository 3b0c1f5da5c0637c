/*
 * Walks folders with std::filesystem's non-throwing iterators and decides each entry from its
 * symlink_status, so links are never followed. CopyDir recurses over folders and hands regular
 * files to a descriptor-based copier. ForceFileDirs makes each prefix of a path in turn.
 * DeleteSubdirsExcept gathers the folders to drop before handing them to DeleteTree, which deletes
 * bottom-up. An iterator error ends a listing quietly; only ForceFileDirs throws.
 */
#include "core/client/file_functions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "platform/base/exception.h"

namespace fs = std::filesystem;

namespace {

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
  // Compares through unsigned char, as tolower needs, and lengths must match: "CSUPDATE" equals
  // "csUpdate" but not "csUpdate2".
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

// Copies one regular file's bytes and times; the target is opened without
// following a link, so a link planted in the target folder fails the copy.
void CopyFileKeepingTimes(const fs::path& source, const fs::path& target) {
  // O_NOFOLLOW makes the open fail when the source is itself a link.
  const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (in < 0)
    return;
  struct stat info {};
  // Only a regular file is copied; a new target gets mode 0600, and an existing one is truncated.
  const int out = ::fstat(in, &info) == 0 && S_ISREG(info.st_mode)
                      ? ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600)
                      : -1;
  bool ok = out >= 0;
  char buffer[1 << 16];
  while (ok) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got <= 0) {
      // A return of 0 is end of file and success; a negative value is a read error and stops the
      // copy.
      ok = got == 0;
      break;
    }
    for (ssize_t done = 0; ok && done < got;) {
      const ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
      ok = put > 0;
      // A failed or zero write ends both loops without moving done.
      done += put > 0 ? put : 0;
    }
  }
  if (ok) {
    // Times are set only after the last write, because every write updates the modification time
    // again.
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ::futimens(out, times);
  }
  if (out >= 0)
    ::close(out);
  ::close(in);
}

}  // namespace

void CopyDir(const fs::path& source, const fs::path& target) {
  // Identical paths return at once, so a folder is never copied onto itself.
  if (source == target)
    return;
  std::error_code error;
  for (fs::directory_iterator it(source, error), end; !error && it != end; it.increment(error)) {
    std::error_code statError;
    const fs::file_status status = it->symlink_status(statError);
    if (statError)
      continue;
    const fs::path name = it->path().filename();
    if (fs::is_directory(status)) {
      const fs::path sub = target / name;
      std::error_code makeError;
      fs::create_directory(sub, makeError);
      // An existing folder is accepted; the recheck uses symlink_status, so a link to a folder
      // does not count as one.
      if (makeError || !fs::is_directory(fs::symlink_status(sub, makeError)))
        continue;  // cannot be made, or a link or file stands in its place
      CopyDir(it->path(), sub);
    } else if (fs::is_regular_file(status)) {
      CopyFileKeepingTimes(it->path(), target / name);
    }
  }
}

void ForceFileDirs(const std::string& path) {
  // Each '/' ends a prefix: "/a/b/f" tries "/a/" and then "/a/b/", and the root "/" alone is
  // skipped.
  for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string prefix = path.substr(0, slash + 1);
    if (prefix == "/")
      continue;
    std::error_code error;
    if (fs::is_directory(prefix, error))
      continue;
    // After a failed create the folder is checked again, which covers another process making it in
    // between.
    if (!fs::create_directory(prefix, error) && !fs::is_directory(prefix, error))
      throw sys::Exception("无法目录[" + prefix + "]");
  }
}

void DeleteSubdirsExcept(const fs::path& directory, const std::vector<std::string>& keep) {
  // Removal waits until the listing ends, so the iterator never walks a folder that is changing
  // under it.
  std::vector<fs::path> doomed;
  std::error_code error;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Kept names are tested before the type, so a kept name guards a folder, a link or a file
    // alike.
    if (std::any_of(keep.begin(), keep.end(), [&](const std::string& k) { return SameTextIgnoringCase(k, name); }))
      continue;
    std::error_code statError;
    const fs::file_status own = it->symlink_status(statError);
    if (statError)
      continue;
    if (fs::is_directory(own))
      doomed.push_back(it->path());
    else if (fs::is_symlink(own) && fs::is_directory(it->status(statError)))
      doomed.push_back(it->path());  // a link to a folder: the link goes, not the folder
  }
  for (const fs::path& path : doomed) {
    std::error_code statError;
    // The type is read again before deleting, so an entry that has become a link since the listing
    // is unlinked rather than descended into.
    if (fs::is_symlink(fs::symlink_status(path, statError)))
      ::unlink(path.c_str());
    else
      DeleteTree(path);
  }
}

void DeleteTree(const fs::path& directory) {
  std::error_code error;
  // A link given as the directory is removed itself, which also stops recursion through linked
  // folders.
  if (fs::is_symlink(fs::symlink_status(directory, error))) {
    ::unlink(directory.c_str());
    return;
  }
  std::vector<fs::path> folders, others;
  for (fs::directory_iterator it(directory, error), end; !error && it != end; it.increment(error)) {
    std::error_code statError;
    // When the type cannot be read, the entry counts as a non-folder and is unlinked.
    const fs::file_status own = it->symlink_status(statError);
    (fs::is_directory(own) ? folders : others).push_back(it->path());
  }
  // Subfolders are emptied first so that rmdir of this folder can succeed; a failed unlink or
  // rmdir is ignored and leaves that entry with its parents.
  for (const fs::path& folder : folders)
    DeleteTree(folder);
  for (const fs::path& other : others)
    ::unlink(other.c_str());  // files and links alike; a link's target stays
  ::rmdir(directory.c_str());
}
