// TIniFile: a settings file of [section] and key=value lines. Sections and
// keys are case-insensitive. Every write rewrites the file atomically
// (temporary name, then rename), keeping its comments and order. Files are
// UTF-8 (a byte order mark is skipped); a file that is not valid UTF-8 is read
// as GBK. A value surrounded by a pair of matching quotes is read without them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sys {

class TStringList;

class TIniFile {
 public:
  explicit TIniFile(std::filesystem::path file_name);
  ~TIniFile();
  TIniFile(const TIniFile&) = delete;
  TIniFile& operator=(const TIniFile&) = delete;

  const std::filesystem::path& FileName() const { return file_name_; }

  std::string ReadString(std::string_view section, std::string_view ident,
                         std::string_view default_value) const;
  // Decimal or hex ("$1F", "0x1F"); the default when absent or not a number.
  int ReadInteger(std::string_view section, std::string_view ident, int default_value) const;
  // A number other than 0 is true; the default when absent or not a number.
  bool ReadBool(std::string_view section, std::string_view ident, bool default_value) const;
  double ReadFloat(std::string_view section, std::string_view ident, double default_value) const;

  // Raise EIniFileException "Unable to write to <file>" when the file cannot be
  // written. Line breaks in a value become blanks (a value is one line).
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);  // "1" / "0"
  void WriteFloat(std::string_view section, std::string_view ident, double value);

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view ident) const;
  // The keys of a section / the section names / the section's key=value lines, into list (cleared first).
  void ReadSection(std::string_view section, TStringList& list) const;
  void ReadSections(TStringList& list) const;
  void ReadSectionValues(std::string_view section, TStringList& list) const;
  void EraseSection(std::string_view section);
  void DeleteKey(std::string_view section, std::string_view ident);
  // Writes are immediate; kept for callers that flush.
  void UpdateFile() {}

 private:
  std::filesystem::path file_name_;
};

}  // namespace sys
