/*
 * Implements TIniFile on top of IniDocument: each read loads and parses the file afresh, and each
 * write loads it, applies one change under a process-wide lock and rewrites it atomically only
 * when the serialized text differs. Nothing is cached between calls, so changes made to the file
 * between calls show up in the next read.
 */
#include "platform/base/ini_file.h"

#include <mutex>

#include "platform/base/exception.h"
#include "platform/base/ini_document.h"
#include "platform/base/numbers.h"
#include "platform/base/paths.h"
#include "platform/base/string_list.h"

namespace sys {
namespace {

// Writes read, change and rewrite the whole file; one lock keeps two writers
// of this process from losing each other's change.
std::mutex& WriteMutex() {
  static std::mutex mutex;
  return mutex;
}

// Reading a file that is missing or unreadable gives the defaults.
IniDocument Load(const std::filesystem::path& path) {
  // No bytes or an EStreamError both give an empty document, so every lookup falls back to its
  // default.
  try {
    const std::optional<std::string> bytes = TryReadFileBytes(path);
    return IniDocument::Parse(bytes ? *bytes : std::string());
  } catch (const EStreamError&) {
    return IniDocument::Parse({});
  }
}

// A file that cannot be read is not overwritten.
template <typename Change>
void Update(const std::filesystem::path& path, Change change) {
  // The lock spans read, change and write, so two writes in this process cannot interleave; it
  // does not cover other processes.
  std::lock_guard lock(WriteMutex());
  try {
    IniDocument document = IniDocument::Parse(TryReadFileBytes(path).value_or(std::string()));
    // Comparing the serialized text before and after skips the write when the change did nothing,
    // so erasing from a missing file creates no file.
    const std::string before = document.Serialize();
    change(document);
    std::string after = document.Serialize();
    if (after != before) WriteFileAtomic(path, after);
  } catch (const EStreamError&) {
    // Stream failures in reading or writing become EIniFileException naming the file; other
    // exceptions pass through.
    throw EIniFileException("Unable to write to " + path.string());
  }
}

// A line break would start a new ini line, so each becomes a blank: "two\r\nlines" is stored as
// "two  lines".
std::string OneLine(std::string_view value) {
  std::string out(value);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

void Fill(TStringList& list, const std::vector<std::string>& items) {
  // BeginUpdate and EndUpdate bracket the clear and refill so the list changes as one update.
  list.BeginUpdate();
  list.Clear();
  for (const std::string& item : items) list.Add(item);
  list.EndUpdate();
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path file_name) : file_name_(std::move(file_name)) {}
TIniFile::~TIniFile() = default;

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view default_value) const {
  return Load(file_name_).Find(section, ident).value_or(std::string(default_value));
}

int TIniFile::ReadInteger(std::string_view section, std::string_view ident, int default_value) const {
  const std::optional<std::string> value = Load(file_name_).Find(section, ident);
  // StrToIntDef gives the default for text that is no number, just as for a missing key.
  return value ? StrToIntDef(*value, default_value) : default_value;
}

bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool default_value) const {
  // Goes through ReadInteger, so text such as "true" reads as the default and any non-zero number
  // reads as true.
  return ReadInteger(section, ident, default_value ? 1 : 0) != 0;
}

double TIniFile::ReadFloat(std::string_view section, std::string_view ident, double default_value) const {
  const std::optional<std::string> value = Load(file_name_).Find(section, ident);
  return value ? StrToFloatDef(*value, default_value) : default_value;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  Update(file_name_, [&](IniDocument& document) { document.Set(section, ident, OneLine(value)); });
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, int value) {
  WriteString(section, ident, IntToStr(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

void TIniFile::WriteFloat(std::string_view section, std::string_view ident, double value) {
  // The text from FloatToStr is what ReadFloat parses back through StrToFloatDef.
  WriteString(section, ident, FloatToStr(value));
}

bool TIniFile::SectionExists(std::string_view section) const { return Load(file_name_).HasSection(section); }

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
  return Load(file_name_).Find(section, ident).has_value();
}

void TIniFile::ReadSection(std::string_view section, TStringList& list) const {
  Fill(list, Load(file_name_).Keys(section));
}

void TIniFile::ReadSections(TStringList& list) const { Fill(list, Load(file_name_).SectionNames()); }

void TIniFile::ReadSectionValues(std::string_view section, TStringList& list) const {
  Fill(list, Load(file_name_).Pairs(section));
}

void TIniFile::EraseSection(std::string_view section) {
  Update(file_name_, [&](IniDocument& document) { document.EraseSection(section); });
}

void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  Update(file_name_, [&](IniDocument& document) { document.EraseKey(section, ident); });
}

}  // namespace sys
