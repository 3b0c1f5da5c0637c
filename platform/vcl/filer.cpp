/*
 * Turns a component into a line-based text and back. TWriter collects every line in text_ and
 * writes the buffer to the stream once DefineProperties has added its binary and collection lines.
 * TReader::Parse checks the whole text into a TStoredForm before anything is touched.
 * ReadComponent then applies the published values, calls DefineProperties so that the reader's two
 * Define methods can look up the stored binaries and collections in form_, and calls Loaded only
 * if nothing failed. Every parse error and every refused value ends as EReadError.
 */
#include "platform/vcl/filer.h"

#include <algorithm>
#include <exception>

#include "platform/base/exception.h"
#include "platform/base/memory_stream.h"
#include "platform/base/text.h"

namespace vcl {
namespace {

// Uppercase digits, used both for \x escapes and for hex binary data; HexValue also accepts
// lowercase when reading.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A declared default of "" means the value is stored whenever it is non-empty. For example, with
// default "5", the value "5" is skipped and "7" is written.
bool IsStored(const std::string& value, const std::string& def) {
  return def.empty() ? !value.empty() : value != def;
}

void AppendQuoted(std::string& out, std::string_view value) {
  out += '"';
  for (const char ch : value) {
    // Compared as unsigned so that UTF-8 bytes at 0x80 and above fall through to be copied as they
    // are, instead of being escaped.
    const auto b = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Any other control byte becomes two uppercase hex digits: byte 0x01 gives \x01 and 0x7F
        // gives \x7F.
        if (b < 0x20 || b == 0x7F) {
          out += "\\x";
          out += kHexDigits[b >> 4];
          out += kHexDigits[b & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

void AppendValueLine(std::string& out, const char* indent, const std::string& name, const std::string& value) {
  out += indent;
  out += name;
  out += " = ";
  AppendQuoted(out, value);
  out += '\n';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A line split into its name and the text after " = ".
class LineParser {
 public:
  explicit LineParser(std::string_view text) : text_(text) {}

  // The next line that is not blank, without its indentation and line end;
  // false at the end of the text.
  bool Next(std::string_view& line) {
    // number_ also counts blank lines, so the line number in an error matches the line in the
    // text.
    while (pos_ < text_.size()) {
      std::size_t end = text_.find('\n', pos_);
      if (end == std::string_view::npos) end = text_.size();
      line = Trim(text_.substr(pos_, end - pos_));
      // When the last line has no newline, pos_ passes the size and the loop ends on the next
      // call.
      pos_ = end + 1;
      ++number_;
      if (!line.empty()) return true;
    }
    return false;
  }

  [[noreturn]] void Fail(const std::string& why) const {
    throw sys::EReadError("Invalid stored form, line " + std::to_string(number_) + ": " + why);
  }

  void Split(std::string_view line, std::string& name, std::string_view& rest) const {
    // The first '=' splits the line, so an '=' inside a quoted value stays in rest.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) Fail("expected a property");
    const std::string_view n = Trim(line.substr(0, eq));
    if (n.empty() || !std::all_of(n.begin(), n.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
        }))
      Fail("bad property name");
    name.assign(n);
    rest = Trim(line.substr(eq + 1));
  }

  std::string Unquote(std::string_view v) const {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') Fail("expected a quoted value");
    v = v.substr(1, v.size() - 2);
    std::string out;
    out.reserve(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
      const char c = v[i];
      // The writer always escapes quotes, so an inner bare quote means the value was cut short.
      if (c == '"') Fail("unescaped quote");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (++i == v.size()) Fail("escape at the end of a value");
      switch (v[i]) {
        case '\\': out += '\\'; break;
        case '"': out += '"'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
          // i points at 'x'. Two digits need i + 2 < size: in a\x4 the size is 4 and i is 2, so
          // the escape fails.
          const int hi = i + 2 < v.size() ? HexValue(v[i + 1]) : -1;
          const int lo = i + 2 < v.size() ? HexValue(v[i + 2]) : -1;
          if (hi < 0 || lo < 0) Fail("bad \\x escape");
          out += static_cast<char>(hi * 16 + lo);
          i += 2;
          break;
        }
        default: Fail("unknown escape");
      }
    }
    return out;
  }

  std::string Unhex(std::string_view digits) const {
    if (digits.size() % 2 != 0) Fail("odd count of hex digits");
    // An empty digit string gives empty bytes, which is how an empty binary reads back.
    std::string out(digits.size() / 2, '\0');
    for (std::size_t i = 0; i < out.size(); ++i) {
      const int hi = HexValue(digits[2 * i]);
      const int lo = HexValue(digits[2 * i + 1]);
      if (hi < 0 || lo < 0) Fail("bad hex digit");
      out[i] = static_cast<char>(hi * 16 + lo);
    }
    return out;
  }

 private:
  static std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  int number_ = 0;
};

// The last stored entry of a name, or null.
template <class T>
const T* FindLast(const std::vector<T>& list, const std::string& name) {
  // Searches backwards so that, of duplicate names matched by SameText, the last one wins.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (sys::SameText(it->Name, name)) return &*it;
  return nullptr;
}

std::string ErrorText(const std::exception& e) {
  const std::string what = e.what();
  // An exception with an empty what() still produces a readable message.
  return what.empty() ? "invalid value" : what;
}

}  // namespace

// ---- TWriter ----------------------------------------------------------------

void TWriter::WriteComponent(TComponent& Instance) {
  // Cleared so that each WriteComponent produces only this component's text.
  text_.clear();
  for (const TPropInfo* p : Instance.Published().All()) {
    // Properties without a getter cannot be written and are skipped.
    if (!p->Get) continue;
    const std::string value = p->Get(Instance);
    if (IsStored(value, p->Default)) AppendValueLine(text_, "", p->Name, value);
  }
  // Binary and collection lines always follow all published values.
  Instance.DefineProperties(*this);
  stream_.WriteBuffer(text_.data(), static_cast<std::int64_t>(text_.size()));
}

void TWriter::DefineBinaryProperty(const std::string& Name, const TStreamProc&, const TStreamProc& WriteData,
                                   bool HasData) {
  // With no data, no line is written at all, so a reader leaves that property untouched.
  if (!HasData || !WriteData) return;
  sys::TMemoryStream data;
  WriteData(data);
  text_ += Name;
  // Empty data leaves "hex " with a trailing space, which Trim removes on reading, and Parse
  // accepts a bare "hex".
  text_ += " = hex ";
  for (const char ch : data.View()) {
    const auto b = static_cast<unsigned char>(ch);
    text_ += kHexDigits[b >> 4];
    text_ += kHexDigits[b & 15];
  }
  text_ += '\n';
}

// A collection is written even when it has no items ("Columns = items" then "end"), so reading it
// back empties the target collection.
void TWriter::DefineCollection(const std::string& Name, TCollection& Items, const TItemPropTable& ItemProps) {
  text_ += Name;
  text_ += " = items\n";
  for (int i = 0; i < Items.Count(); ++i) {
    const TCollectionItem& item = *Items.Items(i);
    text_ += "  item\n";
    for (const TItemPropInfo& p : ItemProps) {
      if (!p.Get) continue;
      const std::string value = p.Get(item);
      if (IsStored(value, p.Default)) AppendValueLine(text_, "    ", p.Name, value);
    }
    text_ += "  end\n";
  }
  text_ += "end\n";
}

// ---- TReader ----------------------------------------------------------------

TReader::TStoredForm TReader::Parse(std::string_view Text) {
  TStoredForm form;
  LineParser lines(Text);
  std::string_view line;
  std::string name;
  std::string_view rest;
  while (lines.Next(line)) {
    lines.Split(line, name, rest);
    // A quoted value can never equal the bare word items or hex, so these keywords cannot clash
    // with stored values.
    if (rest == "items") {
      TItems items{name, {}};
      for (;;) {
        if (!lines.Next(line)) lines.Fail("collection without end");
        if (line == "end") break;
        // Lines inside a collection are trimmed, so the indentation the writer adds is only for
        // looks.
        if (line != "item") lines.Fail("expected item or end");
        TValues values;
        for (;;) {
          if (!lines.Next(line)) lines.Fail("item without end");
          if (line == "end") break;
          std::string itemName;
          lines.Split(line, itemName, rest);
          values.emplace_back(std::move(itemName), lines.Unquote(rest));
        }
        items.Items.push_back(std::move(values));
      }
      form.Collections.push_back(std::move(items));
    } else if (rest == "hex" || rest.starts_with("hex ")) {
      // Only "hex" or "hex " followed by digits reach here; when rest is longer than 3 it starts
      // with "hex ", and the digits begin at offset 4.
      form.Binaries.push_back({name, lines.Unhex(rest.size() > 3 ? rest.substr(4) : std::string_view{})});
    } else {
      form.Values.emplace_back(name, lines.Unquote(rest));
    }
  }
  return form;
}

void TReader::ReadComponent(TComponent& Instance) {
  // The text is parsed before csLoading is set, so malformed text throws while the component is
  // still unchanged.
  form_ = Parse(stream_.ReadAll());
  Instance.state_ << csLoading;
  const TPropInfo* current = nullptr;
  try {
    for (const TPropInfo* p : Instance.Published().All()) {
      if (!p->Set) continue;
      current = p;
      // Every matching line is applied in text order, so for a duplicate name the last value is
      // the one that stays.
      for (const auto& [name, value] : form_.Values)
        if (sys::SameText(name, p->Name)) p->Set(Instance, value);
    }
    // Reset so that a failure inside DefineProperties is reported as stored data rather than
    // blamed on the last published property.
    current = nullptr;
    Instance.DefineProperties(*this);
  } catch (const sys::EReadError&) {
    // An EReadError already names its property, so it is rethrown as it is, after csLoading has
    // been cleared.
    Instance.state_ >> csLoading;
    throw;
  } catch (const std::exception& e) {
    Instance.state_ >> csLoading;
    const std::string where = current ? "property " + current->Name : "stored data";
    throw sys::EReadError("Error reading " + where + ": " + ErrorText(e));
  } catch (...) {
    Instance.state_ >> csLoading;
    throw;
  }
  Instance.state_ >> csLoading;
  // Reached only after success, and with csLoading already cleared.
  Instance.Loaded();
}

void TReader::DefineBinaryProperty(const std::string& Name, const TStreamProc& ReadData, const TStreamProc&, bool) {
  const TBinary* stored = FindLast(form_.Binaries, Name);
  if (!stored || !ReadData) return;
  sys::TMemoryStream data;
  // The stream holds exactly the stored bytes and starts at 0, so for 0A0B0C the reader sees
  // position 0 of size 3.
  data.WriteBuffer(stored->Bytes.data(), static_cast<std::int64_t>(stored->Bytes.size()));
  data.SetPosition(0);
  try {
    ReadData(data);
  } catch (const sys::EReadError&) {
    throw;
  } catch (const std::exception& e) {
    throw sys::EReadError("Error reading property " + Name + ": " + ErrorText(e));
  }
}

void TReader::DefineCollection(const std::string& Name, TCollection& Items, const TItemPropTable& ItemProps) {
  const TItems* stored = FindLast(form_.Collections, Name);
  if (!stored) return;
  // BeginUpdate is paired with EndUpdate on both the normal and the throwing path.
  Items.BeginUpdate();
  try {
    Items.Clear();
    for (const TValues& values : stored->Items) {
      // Properties absent from an item's block keep whatever value Add gave the new item.
      TCollectionItem* item = Items.Add();
      for (const TItemPropInfo& p : ItemProps) {
        if (!p.Set) continue;
        for (const auto& [name, value] : values) {
          if (!sys::SameText(name, p.Name)) continue;
          try {
            p.Set(*item, value);
          } catch (const std::exception& e) {
            throw sys::EReadError("Error reading property " + Name + "." + p.Name + ": " + ErrorText(e));
          }
        }
      }
    }
  } catch (...) {
    Items.EndUpdate();
    throw;
  }
  Items.EndUpdate();
}

std::string ComponentToText(TComponent& Instance) {
  sys::TMemoryStream stream;
  TWriter(stream).WriteComponent(Instance);
  return std::string(stream.View());
}

void ReadComponentText(TComponent& Instance, std::string_view Text) {
  sys::TMemoryStream stream;
  // Rewound to 0 because ReadComponent reads from the current position.
  stream.WriteBuffer(Text.data(), static_cast<std::int64_t>(Text.size()));
  stream.SetPosition(0);
  TReader(stream).ReadComponent(Instance);
}

}  // namespace vcl
