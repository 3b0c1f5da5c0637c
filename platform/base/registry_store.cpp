/*
 * Reads and writes the line-based hive files and keeps each hive as a tree of Key nodes owned
 * through unique_ptr. Hive::Parse walks the file line by line, using Create for key lines and
 * ParseValue for value lines, and Serialize writes the tree back through SerializeTree in the
 * order Parse expects. Find, Create and Delete all go through SplitPath, so its depth and
 * name-length limits hold for every path they touch. Writing and freeing a tree use explicit
 * stacks, so neither recurses as deep as the tree.
 */
#include "platform/base/registry_store.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/base/text.h"

namespace sys::registry {
namespace {

// Parse skips this text only as the first line; anywhere else it is an unknown line and is
// dropped.
constexpr std::string_view kHeader = "VessaBS registry 1";
constexpr char kHex[] = "0123456789ABCDEF";

// Writes bytes below 0x20, DEL and '%' itself as %XX in upper-case hex; backslash and UTF-8 bytes
// pass through. A TAB becomes "%09" and a literal "%41" becomes "%2541", so it does not read back
// as "A".
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F || c == '%') {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Lower-case hex is accepted too, although Escape and ToHex only write upper case.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool Unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two hex digits must follow: for "%41" (size 3) i + 2 = 2 passes, for "%4" (size 2) it fails.
    if (i + 2 >= text.size()) return false;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high << 4 | low);
    i += 2;
  }
  return true;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char c : bytes) {
    out += kHex[static_cast<unsigned char>(c) >> 4];
    out += kHex[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

// Odd length or a non-hex digit fails, so "ABC" and "0G" are rejected; "" gives empty data.
bool FromHex(std::string_view text, std::string& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    out += static_cast<char>(high << 4 | low);
  }
  return true;
}

// Unknown, like Binary, is written as "binary".
std::string_view TypeName(RegDataType type) {
  switch (type) {
    case RegDataType::String:
      return "sz";
    case RegDataType::ExpandString:
      return "expand_sz";
    case RegDataType::Integer:
      return "dword";
    default:
      return "binary";
  }
}

// Always returns at least one field, so Parse reads fields[0] without a size check; "a\tb\t" gives
// "a", "b" and "".
std::vector<std::string_view> SplitTabs(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t tab = line.find('\t', start);
    fields.push_back(
        line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

// Parses one value line's fields into value; false when malformed.
bool ParseValue(const std::vector<std::string_view>& fields, Value& value) {
  // Exactly four fields: "value", name, type and data; this is why Escape must encode TAB inside
  // names and texts.
  if (fields.size() != 4 || !Unescape(fields[1], value.name)) return false;
  const std::string_view type = fields[2], data = fields[3];
  if (type == "sz" || type == "expand_sz") {
    value.type = type == "sz" ? RegDataType::String : RegDataType::ExpandString;
    return Unescape(data, value.data);
  }
  if (type == "dword") {
    // The whole field must be a decimal int32, so "seven" or "7x" fail. Stored little-endian: -120
    // is 0xFFFFFF88, bytes 88 FF FF FF.
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(data.data(), data.data() + data.size(), number);
    if (error != std::errc() || end != data.data() + data.size()) return false;
    value.type = RegDataType::Integer;
    value.data.assign(4, '\0');
    const auto bits = static_cast<std::uint32_t>(number);
    for (int i = 0; i < 4; ++i) value.data[static_cast<std::size_t>(i)] = static_cast<char>(bits >> (8 * i));
    return true;
  }
  if (type == "binary") {
    value.type = RegDataType::Binary;
    return FromHex(data, value.data);
  }
  return false;
}

std::string DataText(const Value& value) {
  switch (value.type) {
    case RegDataType::String:
    case RegDataType::ExpandString:
      return Escape(value.data);
    case RegDataType::Integer: {
      // Data shorter than 4 bytes leaves the upper bytes zero; 88 FF FF FF prints as -120 again.
      std::uint32_t bits = 0;
      for (std::size_t i = 0; i < 4 && i < value.data.size(); ++i)
        bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(value.data[i])) << (8 * i);
      return std::to_string(static_cast<std::int32_t>(bits));
    }
    default:
      return ToHex(value.data);
  }
}

// Key lines are written with their full path, so writing is iterative over
// a stack; nothing recurses as deep as the tree.
void SerializeTree(const Key& root, std::string& out) {
  struct Frame {
    const Key* key;
    std::string path;
  };
  // The root has no key line, so its values are written before any key line, where Parse assigns
  // them to the root.
  std::vector<Frame> stack{{&root, ""}};
  while (!stack.empty()) {
    Frame frame = std::move(stack.back());
    stack.pop_back();
    if (frame.key != &root) out += "key\t" + Escape(frame.path) + "\n";
    for (const auto& [folded, value] : frame.key->values)
      out += "value\t" + Escape(value.name) + "\t" + std::string(TypeName(value.type)) + "\t" +
             DataText(value) + "\n";
    // Pushed in reverse so children pop in ascending upper-case order, which makes the output
    // deterministic.
    for (auto it = frame.key->children.rbegin(); it != frame.key->children.rend(); ++it)
      stack.push_back(
          {it->second.get(), frame.path.empty() ? it->second->name : frame.path + "\\" + it->second->name});
  }
}

// Frees a tree without recursing through unique_ptr destructors.
void DestroyIteratively(std::unique_ptr<Key> root) {
  // Each popped key gives its children to pending before it is destroyed, so its destructor meets
  // only null children.
  std::vector<std::unique_ptr<Key>> pending;
  pending.push_back(std::move(root));
  while (!pending.empty()) {
    std::unique_ptr<Key> key = std::move(pending.back());
    pending.pop_back();
    // A moved-from Hive has a null root_, which its destructor passes here.
    if (!key) continue;
    for (auto& [folded, child] : key->children) pending.push_back(std::move(child));
  }
}

}  // namespace

// Empty parts are skipped: "\\a\\\\b\\" gives "a", "b", and "" or "\\" gives no parts, which means
// the root.
bool SplitPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  std::size_t start = 0;
  // <= handles the part after the last backslash; start then becomes size + 1 and ends the loop.
  while (start <= path.size()) {
    std::size_t end = path.find('\\', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) {
      if (end - start > kMaxKeyNameLength || parts.size() >= kMaxDepth) return false;
      parts.emplace_back(path.substr(start, end - start));
    }
    start = end + 1;
  }
  return true;
}

Hive::~Hive() { DestroyIteratively(std::move(root_)); }

Hive Hive::Parse(std::string_view bytes) {
  Hive hive;
  Key* current = hive.root_.get();
  std::size_t i = 0;
  bool first = true;
  while (i < bytes.size()) {
    std::size_t end = bytes.find('\n', i);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(i, end - i);
    i = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (std::exchange(first, false) && line == kHeader) continue;
    const std::vector<std::string_view> fields = SplitTabs(line);
    std::string text;
    // A key line sets the key for the value lines after it; a path Create refuses falls back to
    // the root, and a bare "key" line leaves the current key unchanged.
    if (fields[0] == "key" && fields.size() == 2 && Unescape(fields[1], text)) {
      Key* key = hive.Create(text);
      current = key ? key : hive.root_.get();
    } else if (fields[0] == "value") {
      Value value;
      // Stored under the upper-case name, so a later line for the same name in any case replaces
      // the earlier one.
      if (ParseValue(fields, value)) current->values[UpperCase(value.name)] = std::move(value);
    }
  }
  return hive;
}

std::string Hive::Serialize() const {
  std::string out(kHeader);
  out += '\n';
  SerializeTree(*root_, out);
  return out;
}

// The non-const Find only reads, so casting away const does not change the hive.
const Key* Hive::Find(std::string_view path) const { return const_cast<Hive*>(this)->Find(path); }

Key* Hive::Find(std::string_view path) {
  std::vector<std::string> parts;
  if (!SplitPath(path, parts)) return nullptr;
  Key* key = root_.get();
  for (const std::string& part : parts) {
    const auto it = key->children.find(UpperCase(part));
    if (it == key->children.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

Key* Hive::Create(std::string_view path) {
  std::vector<std::string> parts;
  if (!SplitPath(path, parts)) return nullptr;
  Key* key = root_.get();
  for (const std::string& part : parts) {
    // operator[] adds an empty slot for a missing name; an existing child keeps the case it was
    // created with.
    std::unique_ptr<Key>& child = key->children[UpperCase(part)];
    if (!child) {
      child = std::make_unique<Key>();
      child->name = part;
    }
    key = child.get();
  }
  return key;
}

bool Hive::Delete(std::string_view path) {
  std::vector<std::string> parts;
  // No parts means the root, which cannot be deleted, so "\\" returns false.
  if (!SplitPath(path, parts) || parts.empty()) return false;
  const std::string last = UpperCase(parts.back());
  parts.pop_back();
  Key* parent = root_.get();
  for (const std::string& part : parts) {
    const auto it = parent->children.find(UpperCase(part));
    if (it == parent->children.end()) return false;
    parent = it->second.get();
  }
  const auto it = parent->children.find(last);
  if (it == parent->children.end()) return false;
  DestroyIteratively(std::move(it->second));
  parent->children.erase(it);
  return true;
}

}  // namespace sys::registry
