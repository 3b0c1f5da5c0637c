/*
 * An ordered list of strings, each paired with an untyped object pointer, with an optional sorted
 * mode. A sorted list puts each addition at its binary-search position and applies the duplicates
 * setting, and SetStrings and Insert raise on it. Text, DelimitedText and CommaText turn the whole
 * list into one string and back, and Names and Values read items as name=value pairs. Each change
 * calls Changing before and Changed after it; between BeginUpdate and the outermost EndUpdate
 * these are folded into one OnChanging and one OnChange.
 */
#include "platform/base/string_list.h"

#include <algorithm>

#include "platform/base/exception.h"
#include "platform/base/paths.h"
#include "platform/base/stream.h"

namespace sys {
namespace {

// Every byte up to space is blank, NUL and control bytes included; UTF-8 bytes are above 0x7F and
// never blank.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Removes a UTF-8 byte order mark.
std::string_view WithoutBom(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes;
}

}  // namespace

TStringList::TStringList(const TStringList& other) { Assign(other); }

TStringList& TStringList::operator=(const TStringList& other) {
  if (this != &other) Assign(other);
  return *this;
}

// Copies items and settings only; the OnChanging and OnChange handlers are not taken from other.
void TStringList::Assign(const TStringList& other) {
  if (this == &other) return;
  Changing();
  items_ = other.items_;
  sorted_ = other.sorted_;
  duplicates_ = other.duplicates_;
  case_sensitive_ = other.case_sensitive_;
  delimiter_ = other.delimiter_;
  quote_char_ = other.quote_char_;
  name_value_separator_ = other.name_value_separator_;
  Changed();
}

int TStringList::Compare(std::string_view a, std::string_view b) const {
  return case_sensitive_ ? CompareStr(a, b) : CompareText(a, b);
}

void TStringList::CheckIndex(int index) const {
  if (index < 0 || index >= Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TStringList::CheckNotSorted() const {
  if (sorted_) throw EStringListError("Operation not allowed on sorted list");
}

const std::string& TStringList::Strings(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].text;
}

void TStringList::SetStrings(int index, std::string text) {
  CheckNotSorted();
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].text = std::move(text);
  Changed();
}

void* TStringList::Objects(int index) const {
  CheckIndex(index);
  return items_[static_cast<std::size_t>(index)].object;
}

void TStringList::SetObjects(int index, void* object) {
  CheckIndex(index);
  Changing();
  items_[static_cast<std::size_t>(index)].object = object;
  Changed();
}

int TStringList::Add(std::string text) { return AddObject(std::move(text), nullptr); }

int TStringList::AddObject(std::string text, void* object) {
  int index = Count();
  // Find sets index to the first item not less than text, which keeps the order; an unsorted list
  // keeps Count(), an append. Other duplicate settings insert before the equal items.
  if (sorted_ && Find(text, index)) {
    if (duplicates_ == dupIgnore) return index;
    if (duplicates_ == dupError) throw EStringListError("String list does not allow duplicates");
  }
  InsertItem(index, std::move(text), object);
  return index;
}

void TStringList::AddStrings(const TStringList& other) {
  BeginUpdate();
  try {
    // Iterates a copy of other's items, so adding a list to itself adds each item once.
    for (const Item& item : std::vector<Item>(other.items_)) AddObject(item.text, item.object);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TStringList::Insert(int index, std::string text) { InsertObject(index, std::move(text), nullptr); }

void TStringList::InsertObject(int index, std::string text, void* object) {
  CheckNotSorted();
  // Count() itself is allowed and appends.
  if (index < 0 || index > Count())
    throw EStringListError("List index out of bounds (" + std::to_string(index) + ")");
  InsertItem(index, std::move(text), object);
}

// Does not check sorted; AddObject relies on this to insert where Find chose.
void TStringList::InsertItem(int index, std::string text, void* object) {
  Changing();
  items_.insert(items_.begin() + index, Item{std::move(text), object});
  Changed();
}

void TStringList::Delete(int index) {
  CheckIndex(index);
  Changing();
  items_.erase(items_.begin() + index);
  Changed();
}

void TStringList::Clear() {
  if (items_.empty()) return;
  Changing();
  items_.clear();
  Changed();
}

void TStringList::Exchange(int index1, int index2) {
  CheckIndex(index1);
  CheckIndex(index2);
  Changing();
  std::swap(items_[static_cast<std::size_t>(index1)], items_[static_cast<std::size_t>(index2)]);
  Changed();
}

void TStringList::Move(int from, int to) {
  if (from == to) return;
  CheckIndex(from);
  CheckIndex(to);
  Changing();
  // Erasing first shifts later items, so the item ends at to: [a,b,c] Move(0,2) gives [b,c,a].
  Item item = std::move(items_[static_cast<std::size_t>(from)]);
  items_.erase(items_.begin() + from);
  items_.insert(items_.begin() + to, std::move(item));
  Changed();
}

int TStringList::IndexOf(std::string_view text) const {
  if (sorted_) {
    int index = 0;
    return Find(text, index) ? index : -1;
  }
  for (int i = 0; i < Count(); ++i)
    if (Compare(items_[static_cast<std::size_t>(i)].text, text) == 0) return i;
  return -1;
}

int TStringList::IndexOfObject(const void* object) const {
  for (int i = 0; i < Count(); ++i)
    if (items_[static_cast<std::size_t>(i)].object == object) return i;
  return -1;
}

// Assumes the items are in Compare order. For [a,b,b,d], "b" gives 1 and true, "c" gives 3 and
// false, "e" gives 4 and false.
bool TStringList::Find(std::string_view text, int& index) const {
  // The first item not less than text (the first of equal ones).
  int low = 0, high = Count();
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (Compare(items_[static_cast<std::size_t>(mid)].text, text) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  index = low;
  return low < Count() && Compare(items_[static_cast<std::size_t>(low)].text, text) == 0;
}

void TStringList::Sort() {
  Changing();
  // Stable, so equal items keep their relative order.
  std::stable_sort(items_.begin(), items_.end(),
                   [this](const Item& a, const Item& b) { return Compare(a.text, b.text) < 0; });
  Changed();
}

void TStringList::CustomSort(const std::function<int(const TStringList&, int, int)>& compare) {
  // The comparer takes indices into this list: sort a permutation, then apply it.
  std::vector<int> order(items_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // The comparer reads by index, so items_ stays in place until the whole permutation is known.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return compare(*this, a, b) < 0; });
  std::vector<Item> sorted;
  sorted.reserve(items_.size());
  for (int i : order) sorted.push_back(std::move(items_[static_cast<std::size_t>(i)]));
  Changing();
  items_ = std::move(sorted);
  Changed();
}

void TStringList::SetSorted(bool sorted) {
  if (sorted == sorted_) return;
  // Turning sorting off keeps the current order.
  if (sorted) Sort();
  sorted_ = sorted;
}

void TStringList::SetCaseSensitive(bool case_sensitive) {
  if (case_sensitive == case_sensitive_) return;
  case_sensitive_ = case_sensitive;
  // The order depends on the case rule, so a sorted list is re-sorted.
  if (sorted_) Sort();
}

std::string TStringList::Text() const {
  // Every item, the last included, ends with CRLF; an empty list gives "".
  std::string out;
  for (const Item& item : items_) {
    out += item.text;
    out += "\r\n";
  }
  return out;
}

void TStringList::SetText(std::string_view text) {
  BeginUpdate();
  try {
    Clear();
    std::size_t i = 0;
    // A line ends at CR, LF or CRLF, and a final break adds no empty item: "a\r\n\r\nb\n" gives
    // "a", "" and "b". LF then CR counts as two breaks.
    while (i < text.size()) {
      const std::size_t end = std::min(text.find_first_of("\r\n", i), text.size());
      Add(std::string(text.substr(i, end - i)));
      i = end;
      if (i < text.size() && text[i] == '\r') ++i;
      if (i < text.size() && text[i] == '\n') ++i;
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStringList::DelimitedText() const {
  // A lone empty item is written as two quote characters, since empty output reads back as no
  // items.
  if (items_.size() == 1 && items_[0].text.empty()) return std::string(2, quote_char_);
  std::string out;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (i > 0) out += delimiter_;
    const std::string& text = items_[i].text;
    // Items with a blank, the quote or the delimiter are quoted, with inner quotes doubled: say
    // "hi" becomes "say ""hi""".
    const bool quote = std::any_of(text.begin(), text.end(), [this](char c) {
      return IsBlank(c) || c == quote_char_ || c == delimiter_;
    });
    if (!quote) {
      out += text;
      continue;
    }
    out += quote_char_;
    for (char c : text) {
      out += c;
      if (c == quote_char_) out += quote_char_;
    }
    out += quote_char_;
  }
  return out;
}

void TStringList::SetDelimitedText(std::string_view text) {
  // Anything after a NUL byte is ignored.
  text = text.substr(0, text.find('\0'));
  const auto skip_blanks = [&](std::size_t& i) {
    while (i < text.size() && IsBlank(text[i])) ++i;
  };
  BeginUpdate();
  try {
    Clear();
    std::size_t i = 0;
    skip_blanks(i);
    while (i < text.size()) {
      std::string item;
      // A doubled quote character yields one; a missing closing quote takes the rest of the text.
      if (text[i] == quote_char_) {
        ++i;
        while (i < text.size()) {
          if (text[i] == quote_char_) {
            if (i + 1 < text.size() && text[i + 1] == quote_char_) {
              item += quote_char_;
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          item += text[i++];
        }
      } else {
        const std::size_t start = i;
        while (i < text.size() && !IsBlank(text[i]) && text[i] != delimiter_) ++i;
        item.assign(text.substr(start, i - start));
      }
      Add(std::move(item));
      skip_blanks(i);
      if (i < text.size() && text[i] == delimiter_) {
        // Only a delimiter that is the last byte adds a final empty item: "a," gives "a" and "",
        // but "a, " gives only "a".
        if (i + 1 == text.size()) Add(std::string());
        ++i;
        skip_blanks(i);
      }
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

std::string TStringList::CommaText() const {
  // The copy has only the items, so it uses a new list's delimiter and quote character.
  TStringList copy;
  copy.items_ = items_;
  return copy.DelimitedText();
}

void TStringList::SetCommaText(std::string_view text) {
  // Restored on both the normal and the raising path.
  const char delimiter = delimiter_, quote_char = quote_char_;
  delimiter_ = ',';
  quote_char_ = '"';
  try {
    SetDelimitedText(text);
  } catch (...) {
    delimiter_ = delimiter;
    quote_char_ = quote_char;
    throw;
  }
  delimiter_ = delimiter;
  quote_char_ = quote_char;
}

std::string TStringList::Names(int index) const {
  const std::string& text = Strings(index);
  // Splits at the first separator: "a=b=c" has name "a" and value "b=c"; without one, both are
  // empty.
  const std::size_t at = text.find(name_value_separator_);
  return at == std::string::npos ? std::string() : text.substr(0, at);
}

std::string TStringList::ValueFromIndex(int index) const {
  const std::string& text = Strings(index);
  const std::size_t at = text.find(name_value_separator_);
  return at == std::string::npos ? std::string() : text.substr(at + 1);
}

int TStringList::IndexOfName(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    const std::string_view text = items_[static_cast<std::size_t>(i)].text;
    const std::size_t at = text.find(name_value_separator_);
    if (at != std::string_view::npos && Compare(text.substr(0, at), name) == 0) return i;
  }
  return -1;
}

std::string TStringList::Values(std::string_view name) const {
  const int index = IndexOfName(name);
  return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStringList::SetValues(std::string_view name, std::string_view value) {
  const int index = IndexOfName(name);
  std::string item = std::string(name) + name_value_separator_ + std::string(value);
  // An empty value deletes the pair instead of adding it.
  if (value.empty()) {
    if (index >= 0) Delete(index);
  } else if (index < 0) {
    Add(std::move(item));
  } else if (sorted_) {
    BeginUpdate();
    Delete(index);
    Add(std::move(item));
    EndUpdate();
  } else {
    SetStrings(index, std::move(item));
  }
}

void TStringList::LoadFromFile(const std::filesystem::path& path, CodePage page) {
  const std::string bytes = ReadFileBytes(path);
  // A UTF-8 byte order mark is dropped only when reading as UTF-8.
  SetText(DecodeText(page == CodePage::Utf8 ? WithoutBom(bytes) : std::string_view(bytes), page));
}

void TStringList::SaveToFile(const std::filesystem::path& path, CodePage page) const {
  WriteFileAtomic(path, EncodeText(Text(), page));
}

void TStringList::LoadFromStream(TStream& stream, CodePage page) {
  const std::string bytes = stream.ReadAll();
  SetText(DecodeText(page == CodePage::Utf8 ? WithoutBom(bytes) : std::string_view(bytes), page));
}

void TStringList::SaveToStream(TStream& stream, CodePage page) const {
  const std::string bytes = EncodeText(Text(), page);
  stream.WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

void TStringList::BeginUpdate() {
  if (update_count_++ == 0) changed_while_updating_ = false;
}

void TStringList::EndUpdate() {
  // An unmatched EndUpdate is ignored; only the outermost one fires OnChange, and only after a
  // change.
  if (update_count_ > 0 && --update_count_ == 0 && changed_while_updating_) {
    changed_while_updating_ = false;
    if (OnChange) OnChange();
  }
}

void TStringList::Changing() {
  if (update_count_ > 0) {
    // Within an update, OnChanging fires once, before the first change.
    if (!changed_while_updating_ && OnChanging) OnChanging();
    changed_while_updating_ = true;
    return;
  }
  if (OnChanging) OnChanging();
}

void TStringList::Changed() {
  if (update_count_ == 0 && OnChange) OnChange();
}

std::vector<std::string> TStringList::ToVector() const {
  std::vector<std::string> out;
  out.reserve(items_.size());
  for (const Item& item : items_) out.push_back(item.text);
  return out;
}

}  // namespace sys
