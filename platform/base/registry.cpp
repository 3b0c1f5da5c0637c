/*
 * Emulates a registry of keys and typed values, keeping each supported root in its own file in a
 * per-user configuration folder. Store, one per process, caches each root's parsed hive with a
 * stamp of its file and reparses only when the stamp changes. Reads run under the store's mutex.
 * Writes also take an exclusive flock on a lock file beside the hive, reload, apply the change,
 * and save through WriteFileAtomic only when the change reports one. TRegistry keeps a root, a
 * current key path and a read-only flag, resolves key names against them, and encodes typed values
 * before handing them to the store.
 */
#include "platform/base/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>

#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/registry_store.h"
#include "platform/base/string_list.h"
#include "platform/base/text.h"

namespace sys {
namespace {

using registry::Hive;
using registry::Key;
using registry::Value;

// Unlike the user root, this has no fallback to the password database. Without an absolute
// XDG_CONFIG_HOME or HOME, the call throws.
std::filesystem::path DefaultFolder() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config == '/')
    return std::filesystem::path(config) / "VessaBS";
  if (const char* home = std::getenv("HOME"); home && *home == '/')
    return std::filesystem::path(home) / ".config" / "VessaBS";
  throw ERegistryException("The folder of the registry store is unknown");
}

// Only these three roots map to files. Any other root yields nullptr, which FileOf reports as an
// invalid root key.
const char* FileNameOf(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return "HKEY_CLASSES_ROOT.reg";
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER.reg";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE.reg";
    default:
      return nullptr;
  }
}

// What identifies one version of a file: every save renames a new file in,
// so a changed inode, size or time means another writer saved.
struct FileStamp {
  bool exists = false;
  ino_t inode = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;

  // A missing or unreadable file gives the default stamp, with exists false. Times are folded into
  // nanoseconds: 2 s and 5 ns give 2000000005.
  static FileStamp Of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    return {true, info.st_ino, info.st_size,
            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
  }
};

// Holds an exclusive flock on a lock file beside the hive while a change is
// read, made and saved.
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    if (fd_ < 0)
      throw ERegistryException("Cannot lock the registry store: " + std::string(std::strerror(errno)));
    // Retries only while a signal interrupts the call. Closing the descriptor in the destructor
    // drops the lock.
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  ~FileLock() { ::close(fd_); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

 private:
  int fd_;
};

class Store {
 public:
  static Store& Instance() {
    static Store store;
    return store;
  }

  // Changing the folder empties the cache, since the cached hives belong to files in the old
  // folder.
  void SetFolder(std::filesystem::path folder) {
    std::lock_guard lock(mutex_);
    folder_ = std::move(folder);
    cache_.clear();
  }

  std::filesystem::path Folder() {
    std::lock_guard lock(mutex_);
    // An empty folder means the default, which is looked up again on each call.
    return folder_.empty() ? DefaultFolder() : folder_;
  }

  // reader runs while mutex_ is held. It must not call back into the store, because that would
  // deadlock on the non-recursive mutex.
  void Read(HKEY root, const std::function<void(const Hive&)>& reader) {
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = FileOf(root);
    reader(Load(root, file));
  }

  // change returns whether it changed the hive; only then is it saved.
  void Write(HKEY root, const std::function<bool(Hive&)>& change) {
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = FileOf(root);
    // The order matters. The folder must exist before the lock file can be created in it, and the
    // hive is loaded only once the flock is held, so a save by another process since the last load
    // is seen before the change.
    EnsurePrivateFolder(file.parent_path());
    std::filesystem::path lock_path = file;
    lock_path += ".lock";
    FileLock file_lock(lock_path);
    Hive& hive = Load(root, file);
    // change edits the cached hive in place, so a false return must mean nothing changed;
    // otherwise the cache and the file would disagree.
    if (!change(hive)) return;
    try {
      WriteFileAtomic(file, hive.Serialize());
    } catch (const EStreamError& error) {
      // change edited the cached hive in place, so it is dropped to make the next Load read the
      // file again.
      cache_.erase(root);  // the file still holds the old state
      throw ERegistryException(error.message());
    }
    // Recording the stamp of the file just saved lets the next Load reuse this hive instead of
    // parsing the file back.
    cache_[root].stamp = FileStamp::Of(file);
  }

 private:
  struct Cached {
    FileStamp stamp;
    Hive hive;
  };

  std::filesystem::path FileOf(HKEY root) {
    const char* name = FileNameOf(root);
    if (!name) throw ERegistryException("Invalid root key");
    return (folder_.empty() ? DefaultFolder() : folder_) / name;
  }

  Hive& Load(HKEY root, const std::filesystem::path& file) {
    const FileStamp stamp = FileStamp::Of(file);
    auto it = cache_.find(root);
    // A cached hive is reused only while the file exists with the same stamp. A missing file is
    // parsed from empty text on every load.
    if (it != cache_.end() && it->second.stamp == stamp && stamp.exists) return it->second.hive;
    Cached cached{stamp,
                  Hive::Parse(stamp.exists ? TryReadFileBytes(file).value_or(std::string()) : std::string())};
    // Every user's hive holds a Software key; callers open it without creating it.
    if (root == HKEY_CURRENT_USER) cached.hive.Create("Software");
    // Assignment replaces any stale entry for the root. The returned reference lives as long as
    // that map entry.
    return (cache_[root] = std::move(cached)).hive;
  }

  std::mutex mutex_;
  std::filesystem::path folder_;
  std::map<HKEY, Cached> cache_;
};

// Rebuilds the path from the parts SplitPath yields, joined by single backslashes. No parts gives
// the empty path, which DeleteKey refuses.
std::string Normalize(std::string_view path) {
  std::vector<std::string> parts;
  registry::SplitPath(path, parts);
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '\\';
    out += part;
  }
  return out;
}

// Values are keyed by the UpperCase of their name, so lookups ignore the case differences that
// UpperCase folds. A null key finds nothing.
const Value* FindValue(const Key* key, std::string_view name) {
  if (!key) return nullptr;
  const auto it = key->values.find(UpperCase(name));
  return it == key->values.end() ? nullptr : &it->second;
}

[[noreturn]] void InvalidType(std::string_view name) {
  throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
}
[[noreturn]] void GetFailed(std::string_view name) {
  throw ERegistryException("Failed to get data for '" + std::string(name) + "'");
}
[[noreturn]] void SetFailed(std::string_view name) {
  throw ERegistryException("Failed to set data for '" + std::string(name) + "'");
}

// Clears the list first, so it ends up holding exactly the given names in their order, all between
// one BeginUpdate and one EndUpdate.
void FillList(TStringList& list, const std::vector<std::string>& names) {
  list.BeginUpdate();
  list.Clear();
  for (const std::string& name : names) list.Add(name);
  list.EndUpdate();
}

}  // namespace

void SetRegistryFolder(std::filesystem::path folder) { Store::Instance().SetFolder(std::move(folder)); }
std::filesystem::path RegistryFolder() { return Store::Instance().Folder(); }

ScopedRegistryFolder::ScopedRegistryFolder(std::filesystem::path folder) : previous_(RegistryFolder()) {
  SetRegistryFolder(std::move(folder));
}

ScopedRegistryFolder::~ScopedRegistryFolder() { SetRegistryFolder(std::move(previous_)); }

// Switching roots drops the current key, since its path belongs to the old root.
void TRegistry::SetRootKey(HKEY root) {
  CloseKey();
  root_ = root;
}

// A leading backslash makes the key absolute from the root. Otherwise it is relative to the open
// key: with open key "Software\App", key "Sub" resolves to "Software\App\Sub".
std::string TRegistry::Resolve(std::string_view key) const {
  if (!key.empty() && key.front() == '\\') return Normalize(key);
  if (!has_current_key_ || current_path_.empty()) return Normalize(key);
  return Normalize(current_path_ + "\\" + std::string(key));
}

bool TRegistry::OpenKey(std::string_view key, bool can_create) {
  const std::string path = Resolve(key);
  bool found = false;
  // The hive is saved only when a key was newly created, so opening an existing key with
  // can_create does not rewrite the file.
  if (can_create) {
    Store::Instance().Write(root_, [&](Hive& hive) {
      const bool existed = hive.Find(path) != nullptr;
      found = hive.Create(path) != nullptr;
      return found && !existed;
    });
  } else {
    Store::Instance().Read(root_, [&](const Hive& hive) { found = hive.Find(path) != nullptr; });
  }
  // On failure, any key that was open before stays current.
  if (!found) return false;
  current_path_ = path;
  has_current_key_ = true;
  // Every successful open clears the read-only flag, and OpenKeyReadOnly sets it again afterwards.
  read_only_ = false;
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  if (!OpenKey(key, false)) return false;
  read_only_ = true;
  return true;
}

void TRegistry::CloseKey() {
  current_path_.clear();
  has_current_key_ = false;
  read_only_ = false;
}

bool TRegistry::CreateKey(std::string_view key) {
  const std::string path = Resolve(key);
  bool created = false;
  Store::Instance().Write(root_, [&](Hive& hive) {
    const bool existed = hive.Find(path) != nullptr;
    created = hive.Create(path) != nullptr;
    return created && !existed;
  });
  return created;
}

bool TRegistry::KeyExists(std::string_view key) const {
  const std::string path = Resolve(key);
  bool found = false;
  Store::Instance().Read(root_, [&](const Hive& hive) { found = hive.Find(path) != nullptr; });
  return found;
}

bool TRegistry::DeleteKey(std::string_view key) {
  const std::string path = Resolve(key);
  // An empty resolved path names the root itself, and deleting it is refused.
  if (path.empty()) return false;
  bool deleted = false;
  Store::Instance().Write(root_, [&](Hive& hive) { return deleted = hive.Delete(path); });
  return deleted;
}

bool TRegistry::HasSubKeys() const {
  bool any = false;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    const Key* key = hive.Find(current_path_);
    any = key && !key->children.empty();
  });
  return any;
}

void TRegistry::GetKeyNames(TStringList& list) const {
  std::vector<std::string> names;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    // Names are collected inside the read and the list is filled after it, so no TStringList call
    // runs while the store's mutex is held.
    if (const Key* key = hive.Find(current_path_))
      for (const auto& [folded, child] : key->children) names.push_back(child->name);
  });
  FillList(list, names);
}

void TRegistry::GetValueNames(TStringList& list) const {
  std::vector<std::string> names;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    if (const Key* key = hive.Find(current_path_))
      for (const auto& [folded, value] : key->values) names.push_back(value.name);
  });
  FillList(list, names);
}

bool TRegistry::ValueExists(std::string_view name) const { return GetDataType(name) != RegDataType::Unknown; }

RegDataType TRegistry::GetDataType(std::string_view name) const {
  RegDataType type = RegDataType::Unknown;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    if (const Value* value = FindValue(hive.Find(current_path_), name)) type = value->type;
  });
  return type;
}

// A String "abc" gives 4, since the terminator is counted. A three-byte Binary gives 3, and a
// missing value gives -1.
int TRegistry::GetDataSize(std::string_view name) const {
  int size = -1;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    if (const Value* value = FindValue(hive.Find(current_path_), name)) {
      const bool text = value->type == RegDataType::String || value->type == RegDataType::ExpandString;
      size = static_cast<int>(value->data.size()) + (text ? 1 : 0);  // a text counts its terminator
    }
  });
  return size;
}

bool TRegistry::DeleteValue(std::string_view name) {
  // The Write methods throw in this case, but deleting with no open key, or with a read-only key,
  // just returns false.
  if (!has_current_key_ || read_only_) return false;
  bool deleted = false;
  Store::Instance().Write(root_, [&](Hive& hive) {
    Key* key = hive.Find(current_path_);
    deleted = key && key->values.erase(UpperCase(name)) > 0;
    return deleted;
  });
  return deleted;
}

void TRegistry::CheckWritable(std::string_view name) const {
  // Raises the set-failure error when no key is open or the key was opened read-only.
  if (!has_current_key_ || read_only_) SetFailed(name);
}

namespace {

// Finds the key again under the store lock, since another writer may have removed it after it was
// opened. Throwing there abandons the write before anything is saved. The value keeps its original
// name for listing, while the map key is the upper-case form.
void Put(HKEY root, const std::string& path, std::string_view name, RegDataType type, std::string data) {
  Store::Instance().Write(root, [&](Hive& hive) {
    Key* key = hive.Find(path);
    if (!key) SetFailed(name);  // deleted since it was opened
    key->values[UpperCase(name)] = Value{std::string(name), type, std::move(data)};
    return true;
  });
}

}  // namespace

std::string TRegistry::ReadString(std::string_view name) const {
  std::string text;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    const Value* value = FindValue(hive.Find(current_path_), name);
    // A missing value reads as an empty string, but a value of another type throws.
    if (!value) return;
    if (value->type != RegDataType::String && value->type != RegDataType::ExpandString) InvalidType(name);
    text = value->data;
  });
  return text;
}

void TRegistry::WriteString(std::string_view name, std::string_view value) {
  CheckWritable(name);
  Put(root_, current_path_, name, RegDataType::String, std::string(value));
}

void TRegistry::WriteExpandString(std::string_view name, std::string_view value) {
  CheckWritable(name);
  Put(root_, current_path_, name, RegDataType::ExpandString, std::string(value));
}

int TRegistry::ReadInteger(std::string_view name) const {
  std::uint32_t bits = 0;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    const Value* value = FindValue(hive.Find(current_path_), name);
    // Unlike ReadString, a missing value throws here.
    if (!value) GetFailed(name);
    if (value->type != RegDataType::Integer || value->data.size() != 4) InvalidType(name);
    // The four bytes are little-endian: bytes 01 02 00 00 give 0x201, which is 513.
    for (std::size_t i = 0; i < 4; ++i)
      bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(value->data[i])) << (8 * i);
  });
  return static_cast<int>(bits);
}

void TRegistry::WriteInteger(std::string_view name, int value) {
  CheckWritable(name);
  std::string data(4, '\0');
  const auto bits = static_cast<std::uint32_t>(value);
  // Stores the two's complement bits low byte first, so -1 becomes four 0xFF bytes and reads back
  // as -1.
  for (std::size_t i = 0; i < 4; ++i) data[i] = static_cast<char>(bits >> (8 * i));
  Put(root_, current_path_, name, RegDataType::Integer, std::move(data));
}

// Any nonzero integer reads as true. A missing or non-integer value throws, as in ReadInteger.
bool TRegistry::ReadBool(std::string_view name) const { return ReadInteger(name) != 0; }
void TRegistry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

std::string TRegistry::ReadBinary(std::string_view name) const {
  std::string data;
  Store::Instance().Read(root_, [&](const Hive& hive) {
    const Value* value = FindValue(hive.Find(current_path_), name);
    if (!value) return;
    if (value->type != RegDataType::Binary) InvalidType(name);
    data = value->data;
  });
  return data;
}

int TRegistry::ReadBinaryData(std::string_view name, void* buffer, int buffer_size) const {
  const std::string data = ReadBinary(name);
  // A negative buffer size counts as 0. A missing value reads as empty, copies nothing and returns
  // 0, while data longer than the buffer throws before anything is copied.
  if (static_cast<std::size_t>(std::max(buffer_size, 0)) < data.size()) GetFailed(name);
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  return static_cast<int>(data.size());
}

void TRegistry::WriteBinaryData(std::string_view name, const void* buffer, int size) {
  CheckWritable(name);
  // A negative size stores an empty value.
  std::string data(static_cast<const char*>(buffer), static_cast<std::size_t>(std::max(size, 0)));
  Put(root_, current_path_, name, RegDataType::Binary, std::move(data));
}

}  // namespace sys
