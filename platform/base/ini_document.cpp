/*
 * Parses ini text into sections of raw lines and writes it back, so only lines touched by Set or
 * the erase methods change. Section 0 holds the lines before the first header and has no name;
 * lookups start at index 1, so it is never found by name. Names and keys compare with SameText,
 * and where one appears twice the first match is used for reads and changes.
 */
#include "platform/base/ini_document.h"

#include "platform/base/text.h"

namespace sys {
namespace {

// Strips one pair of matching quotes, single or double; a lone quote or a mixed pair stays as it
// is.
std::string Unquote(std::string value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// "[name]" gives name; nothing for any other line.
std::optional<std::string> SectionHeader(std::string_view trimmed) {
  if (trimmed.empty() || trimmed.front() != '[') return std::nullopt;
  const std::size_t close = trimmed.find(']');
  // A header without "]" takes the rest of the line as its name, so "[Main" gives "Main"; text
  // after "]" is dropped.
  return Trim(trimmed.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

}  // namespace

IniDocument IniDocument::Parse(std::string_view bytes) {
  while (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  // Text that is not valid UTF-8 is converted from GBK, so everything below works on UTF-8 only.
  const std::string text = IsValidUtf8(bytes) ? std::string(bytes) : FromGbk(bytes);
  IniDocument document;
  document.sections_.push_back(Section{});
  std::size_t i = 0;
  while (i < text.size()) {
    // A line ends at CR LF, a lone LF or a lone CR; the two checks below step over one of each.
    const std::size_t end = std::min(text.find_first_of("\r\n", i), text.size());
    const std::string_view raw = std::string_view(text).substr(i, end - i);
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;

    const std::string trimmed = Trim(raw);
    // A header keeps its raw text so Serialize writes it back exactly.
    if (std::optional<std::string> name = SectionHeader(trimmed)) {
      document.sections_.push_back(Section{std::move(*name), std::string(raw), {}});
      continue;
    }
    Line line{std::string(raw), {}, {}};
    const std::size_t equals = trimmed.find('=');
    // A line starting with ';' is a comment even when it holds '='; a line with an empty key, such
    // as "=x", stays plain text.
    if (equals != std::string::npos && trimmed.front() != ';') {
      line.key = Trim(std::string_view(trimmed).substr(0, equals));
      // Example: Name = "  padded  " gives key Name and value "  padded  ": blanks are trimmed
      // outside the quotes and kept inside.
      if (!line.key.empty()) line.value = Unquote(Trim(std::string_view(trimmed).substr(equals + 1)));
    }
    document.sections_.back().lines.push_back(std::move(line));
  }
  return document;
}

std::string IniDocument::Serialize() const {
  std::string out;
  for (std::size_t s = 0; s < sections_.size(); ++s) {
    const Section& section = sections_[s];
    // Section 0 has no header line; every other header is written before its lines, and every line
    // ends in CR LF.
    if (s > 0) out += section.header + "\r\n";
    for (const Line& line : section.lines) out += line.raw + "\r\n";
  }
  return out;
}

IniDocument::Section* IniDocument::FindSection(std::string_view name) {
  for (std::size_t s = 1; s < sections_.size(); ++s)
    if (SameText(sections_[s].name, name)) return &sections_[s];
  return nullptr;
}

const IniDocument::Section* IniDocument::FindSection(std::string_view name) const {
  // Shares the search of the non-const overload, which only reads.
  return const_cast<IniDocument*>(this)->FindSection(name);
}

std::optional<std::string> IniDocument::Find(std::string_view section, std::string_view key) const {
  if (const Section* found = FindSection(section))
    for (const Line& line : found->lines)
      if (!line.key.empty() && SameText(line.key, key)) return line.value;
  return std::nullopt;
}

void IniDocument::Set(std::string_view section, std::string_view key, std::string_view value) {
  Section* found = FindSection(section);
  if (!found) {
    // sections_ is empty only in a default-made document; adding section 0 first keeps the new
    // section off index 0, where FindSection never looks.
    if (sections_.empty()) sections_.push_back(Section{});
    sections_.push_back(Section{std::string(section), "[" + std::string(section) + "]", {}});
    found = &sections_.back();
  }
  const std::string raw = std::string(key) + "=" + std::string(value);
  for (Line& line : found->lines)
    if (!line.key.empty() && SameText(line.key, key)) {
      // The first matching line is rewritten as key=value with the caller's spelling; its old
      // spacing and quotes are lost.
      line = Line{raw, std::string(key), Unquote(std::string(value))};
      return;
    }
  // After the section's last entry, so that blank lines and comments that
  // introduce the next section stay with it.
  std::size_t at = found->lines.size();
  while (at > 0 && found->lines[at - 1].key.empty()) --at;
  // A section with no keys takes the line at its end. Example: lines "a=1", "" and "; next" give
  // at = 1, so the new key goes right after "a=1".
  if (at == 0) at = found->lines.size();
  found->lines.insert(found->lines.begin() + static_cast<std::ptrdiff_t>(at),
                      Line{raw, std::string(key), Unquote(std::string(value))});
}

bool IniDocument::HasSection(std::string_view section) const { return FindSection(section) != nullptr; }

std::vector<std::string> IniDocument::SectionNames() const {
  std::vector<std::string> names;
  for (std::size_t s = 1; s < sections_.size(); ++s) names.push_back(sections_[s].name);
  return names;
}

std::vector<std::string> IniDocument::Keys(std::string_view section) const {
  std::vector<std::string> keys;
  if (const Section* found = FindSection(section))
    for (const Line& line : found->lines)
      if (!line.key.empty()) keys.push_back(line.key);
  return keys;
}

std::vector<std::string> IniDocument::Pairs(std::string_view section) const {
  std::vector<std::string> pairs;
  if (const Section* found = FindSection(section))
    for (const Line& line : found->lines)
      if (!line.key.empty()) pairs.push_back(line.key + "=" + line.value);
  return pairs;
}

void IniDocument::EraseSection(std::string_view section) {
  for (std::size_t s = 1; s < sections_.size();) {
    // Every section with that name is removed, header and lines, since a file may repeat a
    // section; section 0 is never removed.
    if (SameText(sections_[s].name, section))
      sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(s));
    else
      ++s;
  }
}

void IniDocument::EraseKey(std::string_view section, std::string_view key) {
  // Removes every matching key, but only in the first section of that name.
  if (Section* found = FindSection(section))
    std::erase_if(found->lines,
                  [&](const Line& line) { return !line.key.empty() && SameText(line.key, key); });
}

}  // namespace sys
