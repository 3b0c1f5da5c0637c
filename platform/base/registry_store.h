// The registry store behind TRegistry: one hive (tree of keys and values) per
// root key, kept in a text file, one line per key and per value:
//
//   VessaBS registry 1
//   key<TAB>Software\Vessaest
//   value<TAB><name><TAB>sz|expand_sz|dword|binary<TAB><data>
//
// A value line belongs to the key line before it (the root before any).
// Names, paths and texts escape '%', TAB, CR, LF and control bytes as %XX;
// dword data is decimal, binary data hex. Loading accepts any bytes: lines it
// does not understand are dropped.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/registry.h"

namespace sys::registry {

// Limits of the original store: deeper or longer names are refused.
constexpr std::size_t kMaxDepth = 512;
constexpr std::size_t kMaxKeyNameLength = 255;

struct Value {
  std::string name;
  RegDataType type = RegDataType::Binary;
  std::string data;  // text of a string, 4 little-endian bytes of an integer, or the bytes
};

struct Key {
  std::string name;
  std::map<std::string, std::unique_ptr<Key>> children;  // by upper-case name
  std::map<std::string, Value> values;                   // by upper-case name
};

// Splits "a\\b\\c" into its parts, ignoring empty ones; false when a part is
// too long or there are too many.
bool SplitPath(std::string_view path, std::vector<std::string>& parts);

class Hive {
 public:
  Hive() : root_(std::make_unique<Key>()) {}
  ~Hive();
  Hive(Hive&&) = default;
  Hive& operator=(Hive&&) = default;
  static Hive Parse(std::string_view bytes);
  std::string Serialize() const;

  Key& Root() { return *root_; }
  const Key* Find(std::string_view path) const;
  Key* Find(std::string_view path);
  Key* Create(std::string_view path);  // nullptr for a path beyond the limits
  bool Delete(std::string_view path);  // not the root

 private:
  std::unique_ptr<Key> root_;
};

}  // namespace sys::registry
