// TStringList: the class library's list of texts with an untyped object per
// item, optional sorting, name=value access and text/comma forms.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/text.h"

namespace sys {

class TStream;

enum class Duplicates { Ignore, Accept, Error };
constexpr Duplicates dupIgnore = Duplicates::Ignore;
constexpr Duplicates dupAccept = Duplicates::Accept;
constexpr Duplicates dupError = Duplicates::Error;

class TStringList {
 public:
  TStringList() = default;
  TStringList(const TStringList& other);             // copies items and settings, not events
  TStringList& operator=(const TStringList& other);  // as Assign

  // Index errors raise EStringListError "List index out of bounds (<i>)".
  int Count() const { return static_cast<int>(items_.size()); }
  const std::string& Strings(int index) const;
  const std::string& operator[](int index) const { return Strings(index); }
  // Raises EStringListError "Operation not allowed on sorted list" when sorted.
  void SetStrings(int index, std::string text);
  void* Objects(int index) const;
  void SetObjects(int index, void* object);

  // Appends (or inserts in order when sorted) and returns the index. A
  // duplicate in a sorted list: dupIgnore returns the existing index,
  // dupError raises EStringListError "String list does not allow duplicates".
  int Add(std::string text);
  int AddObject(std::string text, void* object);
  void AddStrings(const TStringList& other);
  // Raises EStringListError "Operation not allowed on sorted list" when sorted.
  void Insert(int index, std::string text);
  void InsertObject(int index, std::string text, void* object);
  void Delete(int index);
  void Clear();
  void Exchange(int index1, int index2);
  void Move(int from, int to);
  void Assign(const TStringList& other);

  // Case-insensitive (ASCII, as CompareText) unless CaseSensitive; -1 when absent.
  int IndexOf(std::string_view text) const;
  int IndexOfObject(const void* object) const;
  // Sorted lists: binary search; index is where the text is or would go.
  bool Find(std::string_view text, int& index) const;
  void Sort();
  void CustomSort(const std::function<int(const TStringList&, int, int)>& compare);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool sorted);
  sys::Duplicates Duplicates() const { return duplicates_; }
  void SetDuplicates(sys::Duplicates duplicates) { duplicates_ = duplicates; }
  bool CaseSensitive() const { return case_sensitive_; }
  void SetCaseSensitive(bool case_sensitive);

  // Lines joined by CR LF, each line ended. SetText splits at CR LF, LF or CR.
  std::string Text() const;
  void SetText(std::string_view text);
  // Items separated by Delimiter; an item holding a blank, a control
  // character, the delimiter or the quote char is quoted with QuoteChar (quotes
  // doubled), and so is the only item of a list when it is empty. Reading:
  // blanks and the delimiter separate unquoted items; a trailing delimiter
  // adds an empty item.
  std::string DelimitedText() const;
  void SetDelimitedText(std::string_view text);
  // DelimitedText with ',' and '"'.
  std::string CommaText() const;
  void SetCommaText(std::string_view text);
  char Delimiter() const { return delimiter_; }
  void SetDelimiter(char delimiter) { delimiter_ = delimiter; }
  char QuoteChar() const { return quote_char_; }
  void SetQuoteChar(char quote_char) { quote_char_ = quote_char; }

  // name=value items (NameValueSeparator, default '='). Names compare as IndexOf.
  std::string Names(int index) const;
  std::string ValueFromIndex(int index) const;
  std::string Values(std::string_view name) const;
  // Sets the value of name (appends name=value when absent); an empty value deletes the item.
  void SetValues(std::string_view name, std::string_view value);
  int IndexOfName(std::string_view name) const;
  char NameValueSeparator() const { return name_value_separator_; }
  void SetNameValueSeparator(char separator) { name_value_separator_ = separator; }

  // Files in a code page; a UTF-8 byte order mark is skipped when loading.
  void LoadFromFile(const std::filesystem::path& path, CodePage page = CodePage::Utf8);
  void SaveToFile(const std::filesystem::path& path, CodePage page = CodePage::Utf8) const;
  void LoadFromStream(TStream& stream, CodePage page = CodePage::Utf8);
  void SaveToStream(TStream& stream, CodePage page = CodePage::Utf8) const;

  // Change notification; BeginUpdate/EndUpdate hold it back until the outer
  // EndUpdate (which then reports one change).
  std::function<void()> OnChanging;
  std::function<void()> OnChange;
  void BeginUpdate();
  void EndUpdate();

  std::vector<std::string> ToVector() const;

 private:
  struct Item {
    std::string text;
    void* object = nullptr;
  };
  int Compare(std::string_view a, std::string_view b) const;
  void CheckIndex(int index) const;
  void CheckNotSorted() const;
  void InsertItem(int index, std::string text, void* object);
  void Changing();
  void Changed();

  std::vector<Item> items_;
  bool sorted_ = false;
  sys::Duplicates duplicates_ = dupIgnore;
  bool case_sensitive_ = false;
  char delimiter_ = ',';
  char quote_char_ = '"';
  char name_value_separator_ = '=';
  int update_count_ = 0;
  bool changed_while_updating_ = false;
};

}  // namespace sys
