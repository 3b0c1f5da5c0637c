// TRegistry over the registry store: a tree of keys, each with named values
// (the empty name is the key's default value). Keys and value names are
// case-insensitive and keep the case they were created with. Each root key is
// one file in the store's folder ($XDG_CONFIG_HOME/VessaBS/, default
// ~/.config/VessaBS/), rewritten atomically on every change under a process-wide
// lock and a file lock between processes. A fresh HKEY_CURRENT_USER holds an
// empty "Software" key, as every user's hive does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class TStringList;

using HKEY = std::uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

enum class RegDataType { Unknown, String, ExpandString, Integer, Binary };

// The store's folder; an empty path restores the default. For tests.
void SetRegistryFolder(std::filesystem::path folder);
std::filesystem::path RegistryFolder();

class ScopedRegistryFolder {
 public:
  explicit ScopedRegistryFolder(std::filesystem::path folder);
  ~ScopedRegistryFolder();
  ScopedRegistryFolder(const ScopedRegistryFolder&) = delete;
  ScopedRegistryFolder& operator=(const ScopedRegistryFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

class TRegistry {
 public:
  TRegistry() = default;
  explicit TRegistry(HKEY root) : root_(root) {}

  HKEY RootKey() const { return root_; }
  void SetRootKey(HKEY root);  // closes the current key
  // The open key's path below the root ("" when none is open), '\\'-separated.
  const std::string& CurrentPath() const { return current_path_; }
  bool HasCurrentKey() const { return has_current_key_; }

  // A path starting with '\\' is taken from the root, any other from the open
  // key. Returns false when the key is missing and create is false.
  bool OpenKey(std::string_view key, bool can_create);
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey();
  bool CreateKey(std::string_view key);
  bool KeyExists(std::string_view key) const;
  // Deletes the key and everything below it; false when it does not exist.
  bool DeleteKey(std::string_view key);
  bool HasSubKeys() const;
  void GetKeyNames(TStringList& list) const;
  void GetValueNames(TStringList& list) const;

  // Values of the open key (names and values of the root when no key is open).
  // Writes raise ERegistryException "Failed to set data for '<name>'" when no
  // key is open, the key was opened read-only or has been deleted since.
  bool ValueExists(std::string_view name) const;
  bool DeleteValue(std::string_view name);
  RegDataType GetDataType(std::string_view name) const;
  int GetDataSize(std::string_view name) const;  // -1 when absent

  // An absent value reads as ""; a value of another type raises
  // ERegistryException "Invalid data type for '<name>'".
  std::string ReadString(std::string_view name) const;
  void WriteString(std::string_view name, std::string_view value);
  void WriteExpandString(std::string_view name, std::string_view value);
  // Absent: ERegistryException "Failed to get data for '<name>'"; of another
  // type: "Invalid data type for '<name>'".
  int ReadInteger(std::string_view name) const;
  void WriteInteger(std::string_view name, int value);
  bool ReadBool(std::string_view name) const;
  void WriteBool(std::string_view name, bool value);
  // Copies the binary value into buffer; returns its size (0 when absent). A
  // value larger than buffer_size raises ERegistryException "Failed to get data
  // for '<name>'", a string or integer value "Invalid data type for '<name>'".
  int ReadBinaryData(std::string_view name, void* buffer, int buffer_size) const;
  std::string ReadBinary(std::string_view name) const;
  void WriteBinaryData(std::string_view name, const void* buffer, int size);

 private:
  std::string Resolve(std::string_view key) const;
  void CheckWritable(std::string_view name) const;

  HKEY root_ = HKEY_CURRENT_USER;
  std::string current_path_;
  bool has_current_key_ = false;
  bool read_only_ = false;
};

}  // namespace sys
