// The parsed form of an ini file, kept line by line so that a rewrite keeps
// comments, blank lines and order. The parser takes any bytes: lines that are
// neither "[section]" nor "key=value" are kept as they stand and ignored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sys {

class IniDocument {
 public:
  // Text is UTF-8 (a byte order mark is skipped) or, when not valid UTF-8, GBK.
  static IniDocument Parse(std::string_view bytes);
  // UTF-8, CR LF line ends.
  std::string Serialize() const;

  std::optional<std::string> Find(std::string_view section, std::string_view key) const;
  void Set(std::string_view section, std::string_view key, std::string_view value);
  bool HasSection(std::string_view section) const;
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> Keys(std::string_view section) const;
  // key=value lines of the section as written (with the value's quotes removed).
  std::vector<std::string> Pairs(std::string_view section) const;
  void EraseSection(std::string_view section);
  void EraseKey(std::string_view section, std::string_view key);

 private:
  struct Line {
    std::string raw;    // the line as read or as written
    std::string key;    // empty for a line that is not key=value
    std::string value;  // unquoted
  };
  struct Section {
    std::string name;    // the first section holds the lines before any header
    std::string header;  // the "[name]" line as read or as written
    std::vector<Line> lines;
  };
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;

  std::vector<Section> sections_;
};

}  // namespace sys
