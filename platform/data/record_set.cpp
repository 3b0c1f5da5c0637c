#include "platform/data/record_set.h"

#include <QByteArray>
#include <QXmlStreamWriter>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <sys/mman.h>

#include <atomic>
#include <optional>
#include <thread>

#include "platform/base/date_time.h"
#include "platform/base/numbers.h"
#include "platform/base/paths.h"
#include "platform/base/text.h"
#include "platform/data/xml_pull.h"

namespace data {

namespace {

constexpr std::string_view kNsSchema = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
constexpr std::string_view kNsDataType = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
constexpr std::string_view kNsRowset = "urn:schemas-microsoft-com:rowset";
constexpr std::string_view kNsRow = "#RowsetSchema";

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ')
    s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ')
    s.remove_suffix(1);
  return s;
}

bool ParseInt64(std::string_view text, std::int64_t& out) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseDouble(std::string_view text, double& out) {
  text = TrimBlanks(text);
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out,
                                   std::chars_format::general);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool ParseBool(std::string_view text, bool& out) {
  text = TrimBlanks(text);
  if (text == "1" || text == "-1" || sys::SameText(text, "true")) {
    out = true;
    return true;
  }
  if (text == "0" || sys::SameText(text, "false")) {
    out = false;
    return true;
  }
  return false;
}

std::string ShortestDouble(double value) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  return std::string(buf, ec == std::errc() ? end : buf);
}

bool ReadDigits(std::string_view& s, int count, int& out) {
  if (s.size() < static_cast<std::size_t>(count))
    return false;
  out = 0;
  for (int i = 0; i < count; ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    out = out * 10 + (s[i] - '0');
  }
  s.remove_prefix(count);
  return true;
}

bool Expect(std::string_view& s, char c) {
  if (s.empty() || s.front() != c)
    return false;
  s.remove_prefix(1);
  return true;
}

bool ParseDatePart(std::string_view& s, double& day) {
  int y, m, d;
  if (!ReadDigits(s, 4, y) || !Expect(s, '-') || !ReadDigits(s, 2, m) || !Expect(s, '-') ||
      !ReadDigits(s, 2, d))
    return false;
  sys::TDateTime date;
  if (!sys::TryEncodeDate(y, m, d, date))
    return false;
  day = date;
  return true;
}

bool ParseTimePart(std::string_view& s, double& fraction) {
  int h, n, sec = 0;
  if (!ReadDigits(s, 2, h) || !Expect(s, ':') || !ReadDigits(s, 2, n))
    return false;
  double ms = 0;
  if (Expect(s, ':')) {
    if (!ReadDigits(s, 2, sec))
      return false;
    if (Expect(s, '.')) {
      double scale = 100;
      bool any = false;
      while (!s.empty() && s.front() >= '0' && s.front() <= '9') {
        ms += (s.front() - '0') * scale;
        scale /= 10;
        s.remove_prefix(1);
        any = true;
      }
      if (!any)
        return false;
    }
  }
  if (h > 23 || n > 59 || sec > 59)
    return false;
  fraction = (h * 3600.0 + n * 60.0 + sec + std::round(ms) / 1000.0) / sys::SecsPerDay;
  return true;
}

std::string HexEncode(std::string_view bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

QString ToQ(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

bool IsXmlName(std::string_view name) {
  if (name.empty())
    return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = name[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
    const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
    if (!(letter || (i > 0 && other)))
      return false;
  }
  return !(name.size() >= 3 && sys::SameText(name.substr(0, 3), "xml"));
}

bool XmlCanCarry(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
      return false;
  return true;
}

enum class Kind { Text, Integer, Float, Boolean, Stamp, Bytes };

Kind KindOf(FieldType type) {
  switch (type) {
  case FieldType::Smallint:
  case FieldType::Integer:
  case FieldType::LargeInt:
    return Kind::Integer;
  case FieldType::Float:
  case FieldType::Currency:
    return Kind::Float;
  case FieldType::Boolean:
    return Kind::Boolean;
  case FieldType::Date:
  case FieldType::Time:
  case FieldType::DateTime:
    return Kind::Stamp;
  case FieldType::Bytes:
    return Kind::Bytes;
  default:
    return Kind::Text;
  }
}

[[noreturn]] void RaiseConvert(const Field& field, std::string_view text, const char* what) {
  throw sys::EConvertError("'" + std::string(text) + "' is not a valid " + what + " (field '" +
                           field.FieldName() + "')");
}

} // namespace

// ---------------------------------------------------------------------------
// Field definitions and date-time texts

FieldType FieldDef::DataType() const {
  const std::string_view t = DtType;
  // Money travels as a scaled integer type with this storage type, its
  // values as decimal text.
  if (DbType == "currency")
    return FieldType::Currency;
  if (t == "i1" || t == "i2" || t == "ui1")
    return FieldType::Smallint;
  if (t == "i4" || t == "int" || t == "ui2")
    return FieldType::Integer;
  if (t == "i8" || t == "ui4" || t == "ui8")
    return FieldType::LargeInt;
  if (t == "r4" || t == "r8" || t == "float" || t == "number" || t == "fixed.14.4")
    return DbType == "currency" ? FieldType::Currency : FieldType::Float;
  if (t == "boolean")
    return FieldType::Boolean;
  if (t == "dateTime" || t == "dateTime.tz")
    return FieldType::DateTime;
  if (t == "date")
    return FieldType::Date;
  if (t == "time" || t == "time.tz")
    return FieldType::Time;
  if (t == "bin.hex" || t == "bin.base64")
    return FieldType::Bytes;
  if (t == "uuid")
    return FieldType::Guid;
  return FieldType::String;
}

std::string FormatXmlDateTime(sys::TDateTime value, FieldType type) {
  // The time of day of a negative day counts forward.
  double day = std::trunc(value);
  double secs = std::round(std::fabs(value - day) * sys::SecsPerDay);
  if (secs >= sys::SecsPerDay) {
    secs -= sys::SecsPerDay;
    day += value < 0 ? -1 : 1;
  }
  int y, m, d;
  sys::DecodeDate(day, y, m, d);
  const int s = static_cast<int>(secs);
  char buf[48];
  switch (type) {
  case FieldType::Date:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    break;
  case FieldType::Time:
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
    break;
  default:
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", y, m, d, s / 3600, s / 60 % 60,
                  s % 60);
  }
  return buf;
}

bool ParseXmlDateTime(std::string_view text, sys::TDateTime& result) {
  std::string_view s = TrimBlanks(text);
  double day = 0, fraction = 0;
  if (s.size() >= 5 && s[2] == ':') {
    if (!ParseTimePart(s, fraction))
      return false;
  } else {
    if (!ParseDatePart(s, day))
      return false;
    if (Expect(s, 'T') || Expect(s, ' ')) {
      if (!ParseTimePart(s, fraction))
        return false;
    }
  }
  Expect(s, 'Z');
  if (!s.empty())
    return false;
  result = day < 0 ? day - fraction : day + fraction;
  return true;
}

// ---------------------------------------------------------------------------
// Fields

const std::string& Field::FieldName() const { return owner_->defs_[index_].Name; }
const FieldDef& Field::Def() const { return owner_->defs_[index_]; }

std::string Field::AsString() const {
  if (IsNull())
    return {};
  const std::string_view text = Text();
  switch (KindOf(DataType())) {
  case Kind::Float:
    return sys::FloatToStr(AsFloat());
  case Kind::Boolean:
    return AsBoolean() ? "True" : "False";
  case Kind::Stamp:
    switch (DataType()) {
    case FieldType::Date:
      return sys::DateToStr(AsDateTime());
    case FieldType::Time:
      return sys::TimeToStr(AsDateTime());
    default:
      return sys::DateTimeToStr(AsDateTime());
    }
  default:
    return std::string(text);
  }
}

std::int64_t Field::AsLargeInt() const {
  if (IsNull())
    return 0;
  const std::string_view text = Text();
  switch (KindOf(DataType())) {
  case Kind::Boolean:
    return AsBoolean() ? 1 : 0;
  case Kind::Float: {
    const double v = AsFloat();
    if (!(std::fabs(v) < 9.2e18))
      RaiseConvert(*this, text, "integer value");
    return std::llround(v);
  }
  case Kind::Stamp:
    RaiseConvert(*this, text, "integer value");
  default: {
    std::int64_t v;
    if (!ParseInt64(text, v))
      RaiseConvert(*this, text, "integer value");
    return v;
  }
  }
}

int Field::AsInteger() const {
  const std::int64_t v = AsLargeInt();
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
    RaiseConvert(*this, Text(), "integer value");
  return static_cast<int>(v);
}

double Field::AsFloat() const {
  if (IsNull())
    return 0;
  const std::string_view text = Text();
  switch (KindOf(DataType())) {
  case Kind::Boolean:
    return AsBoolean() ? 1 : 0;
  case Kind::Stamp:
    return AsDateTime();
  default: {
    double v;
    if (!ParseDouble(text, v))
      RaiseConvert(*this, text, "floating point value");
    return v;
  }
  }
}

sys::TDateTime Field::AsDateTime() const {
  if (IsNull())
    return 0;
  const std::string_view text = Text();
  sys::TDateTime v;
  switch (KindOf(DataType())) {
  case Kind::Stamp:
    if (!ParseXmlDateTime(text, v))
      RaiseConvert(*this, text, "date and time");
    return v;
  case Kind::Integer:
  case Kind::Float:
    return AsFloat();
  default:
    if (ParseXmlDateTime(text, v) || sys::TryStrToDateTime(text, v))
      return v;
    RaiseConvert(*this, text, "date and time");
  }
}

bool Field::AsBoolean() const {
  if (IsNull())
    return false;
  const std::string_view text = Text();
  bool v;
  switch (KindOf(DataType())) {
  case Kind::Integer:
  case Kind::Float:
    return AsFloat() != 0;
  default:
    if (!ParseBool(text, v))
      RaiseConvert(*this, text, "boolean value");
    return v;
  }
}

Field& FieldList::operator[](int index) const {
  if (index < 0 || index >= Count())
    throw EDatabaseError("Field index out of range");
  return *owner_->fields_[index];
}

int FieldList::Count() const { return owner_->FieldCount(); }

// ---------------------------------------------------------------------------
// Record set: storage and navigation

RecordSet::RecordSet() = default;
RecordSet::~RecordSet() = default;

void RecordSet::Reset(bool keepStorage) {
  defs_.clear();
  fields_.clear();
  arena_.clear();
  starts_.assign(1, 0);
  nulls_.clear();
  if (!keepStorage) {
    arena_.shrink_to_fit();
    starts_.shrink_to_fit();
    nulls_.shrink_to_fit();
  }
  rows_ = 0;
  row_ = 0;
  active_ = false;
  eof_ = bof_ = true;
}

void RecordSet::Close() { Reset(); }

void RecordSet::PushCell(std::string_view text, bool null) {
  if (!null)
    arena_.append(text);
  if (arena_.size() > std::numeric_limits<std::uint32_t>::max())
    throw EDatabaseError("Record set too large");
  starts_.push_back(static_cast<std::uint32_t>(arena_.size()));
  nulls_.push_back(null);
}

void RecordSet::EndRow() {
  if (rows_ == std::numeric_limits<int>::max())
    throw EDatabaseError("Record set too large");
  ++rows_;
}

void RecordSet::OpenLoaded() {
  fields_.clear();
  for (int i = 0; i < FieldCount(); ++i)
    fields_.push_back(std::unique_ptr<Field>(new Field(this, i, defs_[i].DataType())));
  active_ = true;
  First();
}

void RecordSet::First() {
  row_ = 0;
  bof_ = true;
  eof_ = rows_ == 0;
}

void RecordSet::Last() {
  row_ = rows_ > 0 ? rows_ - 1 : 0;
  eof_ = true;
  bof_ = rows_ == 0;
}

void RecordSet::Next() {
  if (!active_)
    return;
  if (row_ + 1 < rows_) {
    ++row_;
    bof_ = false;
  } else {
    eof_ = true;
  }
}

void RecordSet::Prior() {
  if (!active_)
    return;
  if (row_ > 0) {
    --row_;
    eof_ = false;
  } else {
    bof_ = true;
  }
}

void RecordSet::SetRecNo(int recno) {
  if (!active_ || rows_ == 0)
    return;
  row_ = std::clamp(recno, 1, rows_) - 1;
  bof_ = eof_ = false;
}

Field* RecordSet::FindField(std::string_view name) const {
  for (std::size_t i = 0; i < defs_.size() && i < fields_.size(); ++i)
    if (sys::SameText(defs_[i].Name, name))
      return fields_[i].get();
  return nullptr;
}

Field& RecordSet::FieldByName(std::string_view name) const {
  Field* field = FindField(name);
  if (!field)
    throw EDatabaseError("Field '" + std::string(name) + "' not found");
  return *field;
}

bool RecordSet::Locate(std::string_view name, const Value& value) {
  Field& field = FieldByName(name);
  const int saved = row_;
  const bool saved_bof = bof_, saved_eof = eof_;
  const int col = field.Index();
  const Kind kind = KindOf(field.DataType());
  const bool want_null = value.IsNull();
  std::string want;
  if (!want_null) {
    try {
      want = PersistedText(defs_[col], value);
    } catch (const sys::Exception&) {
      return false; // a value the field cannot hold matches no row
    }
  }
  double want_number = 0;
  sys::TDateTime want_stamp = 0;
  const bool numeric = kind == Kind::Integer || kind == Kind::Float;
  if (numeric && !want_null)
    ParseDouble(want, want_number);
  if (kind == Kind::Stamp && !want_null)
    ParseXmlDateTime(want, want_stamp);
  auto restore = [&] {
    row_ = saved;
    bof_ = saved_bof;
    eof_ = saved_eof;
  };
  for (int r = 0; r < rows_; ++r) {
    row_ = r;
    bool match = false;
    try {
    if (CellNull(r, col))
      match = want_null;
    else if (want_null)
      match = false;
    else if (numeric)
      match = field.AsFloat() == want_number;
    else if (kind == Kind::Stamp)
      match = std::fabs(field.AsDateTime() - want_stamp) < 0.5 / sys::SecsPerDay;
    else if (kind == Kind::Boolean)
      match = field.AsBoolean() == (want == "True");
    else
      match = Cell(r, col) == want;
    } catch (...) {
      restore();
      throw;
    }
    if (match) {
      bof_ = eof_ = false;
      return true;
    }
  }
  restore();
  return false;
}

std::size_t RecordSet::DataBytes() const {
  return arena_.capacity() + starts_.capacity() * sizeof(std::uint32_t) + nulls_.capacity() / 8;
}

// ---------------------------------------------------------------------------
// Building and writing

void RecordSet::CreateDataSet(std::vector<FieldDef> fields) {
  Reset();
  defs_ = std::move(fields);
  OpenLoaded();
}

std::string RecordSet::PersistedText(const FieldDef& def, const Value& value) const {
  const auto& v = value.v_;
  const Kind kind = KindOf(def.DataType());
  auto bad = [&](const char* what) -> std::string {
    throw EDatabaseError(std::string("Value is not ") + what + " for field '" + def.Name + "'");
  };
  auto stamp = [&](sys::TDateTime when, FieldType type) -> std::string {
    try {
      return FormatXmlDateTime(when, type);
    } catch (const sys::EInvalidDate&) {
      return bad("a date-time");
    }
  };
  if (auto* s = std::get_if<std::string>(&v)) {
    switch (kind) {
    case Kind::Integer: {
      std::int64_t i;
      return ParseInt64(*s, i) ? std::to_string(i) : bad("an integer");
    }
    case Kind::Float: {
      double d;
      return ParseDouble(*s, d) ? ShortestDouble(d) : bad("a number");
    }
    case Kind::Boolean: {
      bool b;
      return ParseBool(*s, b) ? (b ? "True" : "False") : bad("a boolean");
    }
    case Kind::Stamp: {
      sys::TDateTime t;
      return ParseXmlDateTime(*s, t) ? stamp(t, def.DataType()) : bad("a date-time");
    }
    default:
      return *s;
    }
  }
  if (auto* i = std::get_if<std::int64_t>(&v)) {
    switch (kind) {
    case Kind::Boolean:
      return *i ? "True" : "False";
    case Kind::Stamp:
      return stamp(static_cast<double>(*i), def.DataType());
    case Kind::Bytes:
      return bad("bytes");
    default:
      return std::to_string(*i);
    }
  }
  if (auto* d = std::get_if<double>(&v)) {
    switch (kind) {
    case Kind::Integer:
      return std::isfinite(*d) ? std::to_string(std::llround(*d)) : bad("an integer");
    case Kind::Boolean:
      return *d != 0 ? "True" : "False";
    case Kind::Stamp:
      return stamp(*d, def.DataType());
    case Kind::Bytes:
      return bad("bytes");
    default:
      return ShortestDouble(*d);
    }
  }
  if (auto* b = std::get_if<bool>(&v)) {
    switch (kind) {
    case Kind::Integer:
    case Kind::Float:
      return *b ? "1" : "0";
    case Kind::Stamp:
    case Kind::Bytes:
      return bad("of this type");
    default:
      return *b ? "True" : "False";
    }
  }
  if (auto* t = std::get_if<Value::Stamp>(&v)) {
    switch (kind) {
    case Kind::Stamp:
      return stamp(t->when, def.DataType());
    case Kind::Float:
      return ShortestDouble(t->when);
    case Kind::Text:
      return stamp(t->when, FieldType::DateTime);
    default:
      return bad("of this type");
    }
  }
  return {};
}

void RecordSet::AppendRecord(const std::vector<Value>& values) {
  if (!active_)
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
  if (values.size() > defs_.size())
    throw EDatabaseError("Too many values for the record set's fields");
  std::vector<std::string> texts(defs_.size());
  std::vector<bool> nulls(defs_.size(), true);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].IsNull())
      continue;
    texts[i] = PersistedText(defs_[i], values[i]);
    nulls[i] = false;
  }
  for (std::size_t i = 0; i < defs_.size(); ++i)
    PushCell(texts[i], nulls[i]);
  EndRow();
  First();
}

std::string RecordSet::SaveToString() const {
  if (!active_)
    throw EDatabaseError("Cannot perform this operation on a closed dataset");
  // Attribute names of the rows: the field name when it is an XML name,
  // else c<number> with the field name in rs:name.
  std::vector<QString> attr_names;
  for (std::size_t i = 0; i < defs_.size(); ++i) {
    const bool plain = IsXmlName(defs_[i].Name) && defs_[i].Name.find(':') == std::string::npos;
    attr_names.push_back(plain ? ToQ(defs_[i].Name) : QStringLiteral("c%1").arg(i));
  }
  for (std::size_t i = 0; i < attr_names.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (attr_names[i] == attr_names[j])
        attr_names[i] = QStringLiteral("c%1").arg(i);

  const QString s = ToQ(kNsSchema), dt = ToQ(kNsDataType), rs = ToQ(kNsRowset), z = ToQ(kNsRow);
  QByteArray out;
  QXmlStreamWriter w(&out);
  w.writeStartElement(QStringLiteral("xml"));
  w.writeNamespace(s, QStringLiteral("s"));
  w.writeNamespace(dt, QStringLiteral("dt"));
  w.writeNamespace(rs, QStringLiteral("rs"));
  w.writeNamespace(z, QStringLiteral("z"));
  w.writeCharacters(QStringLiteral("\n"));
  w.writeStartElement(s, QStringLiteral("Schema"));
  w.writeAttribute(QStringLiteral("id"), QStringLiteral("RowsetSchema"));
  w.writeCharacters(QStringLiteral("\n"));
  w.writeStartElement(s, QStringLiteral("ElementType"));
  w.writeAttribute(QStringLiteral("name"), QStringLiteral("row"));
  w.writeAttribute(QStringLiteral("content"), QStringLiteral("eltOnly"));
  w.writeCharacters(QStringLiteral("\n"));
  const QString yes = QStringLiteral("true");
  for (std::size_t i = 0; i < defs_.size(); ++i) {
    const FieldDef& def = defs_[i];
    if (!XmlCanCarry(def.Name))
      throw EDatabaseError("Field name cannot be written: '" + def.Name + "'");
    w.writeStartElement(s, QStringLiteral("AttributeType"));
    w.writeAttribute(QStringLiteral("name"), attr_names[i]);
    if (attr_names[i] != ToQ(def.Name))
      w.writeAttribute(rs, QStringLiteral("name"), ToQ(def.Name));
    w.writeAttribute(rs, QStringLiteral("number"), QString::number(i + 1));
    if (def.Nullable)
      w.writeAttribute(rs, QStringLiteral("nullable"), yes);
    w.writeAttribute(rs, QStringLiteral("writeunknown"), yes);
    w.writeStartElement(s, QStringLiteral("datatype"));
    w.writeAttribute(dt, QStringLiteral("type"), ToQ(def.DtType));
    if (!def.DbType.empty())
      w.writeAttribute(rs, QStringLiteral("dbtype"), ToQ(def.DbType));
    if (def.MaxLength > 0)
      w.writeAttribute(dt, QStringLiteral("maxLength"), QString::number(def.MaxLength));
    if (def.Scale > 0)
      w.writeAttribute(rs, QStringLiteral("scale"), QString::number(def.Scale));
    if (def.Precision > 0)
      w.writeAttribute(rs, QStringLiteral("precision"), QString::number(def.Precision));
    if (def.FixedLength)
      w.writeAttribute(rs, QStringLiteral("fixedlength"), yes);
    if (def.Long)
      w.writeAttribute(rs, QStringLiteral("long"), yes);
    if (!def.Nullable)
      w.writeAttribute(rs, QStringLiteral("maybenull"), QStringLiteral("false"));
    w.writeEndElement();
    w.writeEndElement();
    w.writeCharacters(QStringLiteral("\n"));
  }
  w.writeEmptyElement(s, QStringLiteral("extends"));
  w.writeAttribute(QStringLiteral("type"), QStringLiteral("rs:rowbase"));
  w.writeCharacters(QStringLiteral("\n"));
  w.writeEndElement(); // ElementType
  w.writeCharacters(QStringLiteral("\n"));
  w.writeEndElement(); // Schema
  w.writeCharacters(QStringLiteral("\n"));
  w.writeStartElement(rs, QStringLiteral("data"));
  w.writeCharacters(QStringLiteral("\n"));
  for (int r = 0; r < rows_; ++r) {
    w.writeEmptyElement(z, QStringLiteral("row"));
    for (int c = 0; c < FieldCount(); ++c) {
      if (CellNull(r, c))
        continue;
      const std::string_view cell = Cell(r, c);
      if (defs_[c].DataType() == FieldType::Bytes) {
        w.writeAttribute(attr_names[c], QString::fromLatin1(HexEncode(cell)));
        continue;
      }
      if (!XmlCanCarry(cell))
        throw EDatabaseError("Value of field '" + defs_[c].Name +
                             "' holds a control character that XML cannot carry");
      w.writeAttribute(attr_names[c], ToQ(cell));
    }
    w.writeCharacters(QStringLiteral("\n"));
  }
  w.writeEndElement(); // data
  w.writeCharacters(QStringLiteral("\n"));
  w.writeEndElement(); // xml
  w.writeCharacters(QStringLiteral("\n"));
  return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

void RecordSet::SaveToFile(const std::filesystem::path& path) const {
  sys::WriteFileAtomic(path, SaveToString());
}

// ---------------------------------------------------------------------------
// Reading

// One pass of the pull reader over the document. Elements are recognised by
// namespace and local name, so any prefixes work; elements and attributes the
// format does not define are skipped.
// A large buffer filled once from end to end: asking the kernel for huge
// pages spares a page fault per 4 KiB of it (a hint; nothing changes when the
// kernel declines).
void AskHugePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = 2u << 20;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHuge - 1);
  if (end > begin)
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

class RowsetReader {
  // The rows that the arena's size is guessed from, and its room until then.
  static constexpr int kMeasuredRows = 64;
  static constexpr std::size_t kFirstArena = std::size_t{16} << 10;

public:
  RowsetReader(RecordSet& target, std::string_view xml, RowObserver* observer)
      : rs_(target), reader_(xml), bytes_(xml.size()), observer_(observer) {}

  void Read() {
    if (!reader_.NextStartElement())
      reader_.Fail("no root element");
    bool have_schema = false;
    while (reader_.NextStartElement()) {
      if (reader_.Is(kNsSchema, "Schema")) {
        if (have_schema)
          reader_.Fail("more than one schema");
        ReadSchema();
        have_schema = true;
      } else if (reader_.Is(kNsRowset, "data")) {
        if (!have_schema)
          reader_.Fail("rows before the schema");
        ReadData();
      } else {
        reader_.SkipCurrentElement();
      }
    }
    if (!have_schema)
      reader_.Fail("no schema");
  }

private:
  struct Column {
    FieldDef def;
    std::string attr;
    int number = 0;
    int order = 0;
    bool bytes = false;
  };

  std::string Attr(std::string_view ns, std::string_view name) const { return reader_.AttributeValue(ns, name); }

  int IntAttr(std::string_view ns, std::string_view name) const {
    std::int64_t v = 0;
    return ParseInt64(Attr(ns, name), v) && v >= std::numeric_limits<int>::min() &&
                   v <= std::numeric_limits<int>::max()
               ? static_cast<int>(v)
               : 0;
  }

  void ReadSchema() {
    while (reader_.NextStartElement()) {
      if (reader_.Is(kNsSchema, "ElementType") && columns_.empty() && row_name_.empty()) {
        const std::string name = Attr({}, "name");
        row_name_ = name.empty() ? "row" : name;
        ReadElementType();
      } else {
        reader_.SkipCurrentElement();
      }
    }
    std::stable_sort(columns_.begin(), columns_.end(), [](const Column& a, const Column& b) {
      return a.number != b.number ? a.number < b.number : a.order < b.order;
    });
    for (std::size_t i = 0; i < columns_.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (columns_[i].attr == columns_[j].attr)
          reader_.Fail("two columns share one attribute name");
    for (auto& c : columns_) {
      c.bytes = c.def.DataType() == FieldType::Bytes;
      rs_.defs_.push_back(c.def);
    }
    if (observer_)
      observer_->Columns(rs_.defs_);
  }

  void ReadElementType() {
    while (reader_.NextStartElement()) {
      if (reader_.Is(kNsSchema, "AttributeType"))
        ReadAttributeType();
      else
        reader_.SkipCurrentElement();
    }
  }

  void ReadAttributeType() {
    Column c;
    c.attr = Attr({}, "name");
    if (c.attr.empty())
      reader_.Fail("a column without a name");
    const std::string field_name = Attr(kNsRowset, "name");
    c.def.Name = field_name.empty() ? c.attr : field_name;
    c.number = IntAttr(kNsRowset, "number");
    c.order = static_cast<int>(columns_.size());
    c.def.Nullable = Attr(kNsRowset, "nullable") == "true" || Attr(kNsRowset, "maybenull") != "false";
    // The data type may stand on the column itself or in its s:datatype.
    ReadDataTypeAttributes(c.def);
    while (reader_.NextStartElement()) {
      if (reader_.Is(kNsSchema, "datatype"))
        ReadDataTypeAttributes(c.def);
      reader_.SkipCurrentElement();
    }
    if (columns_.size() >= 65536)
      reader_.Fail("too many columns");
    columns_.push_back(std::move(c));
  }

  void ReadDataTypeAttributes(FieldDef& def) {
    if (std::string t = Attr(kNsDataType, "type"); !t.empty())
      def.DtType = std::move(t);
    if (std::string t = Attr(kNsRowset, "dbtype"); !t.empty())
      def.DbType = std::move(t);
    if (const int v = IntAttr(kNsDataType, "maxLength"))
      def.MaxLength = v;
    if (const int v = IntAttr(kNsRowset, "precision"))
      def.Precision = v;
    if (const int v = IntAttr(kNsRowset, "scale"))
      def.Scale = v;
    if (Attr(kNsRowset, "fixedlength") == "true")
      def.FixedLength = true;
    if (Attr(kNsRowset, "long") == "true")
      def.Long = true;
    if (Attr(kNsRowset, "maybenull") == "false")
      def.Nullable = false;
  }

  void ReadData() {
    Reserve();
    if (observer_)
      observer_->ExpectRows(columns_.empty() ? 0 : bytes_ / 16 / columns_.size());
    std::optional<LaterRows> later;
    if (observer_ && observer_->SplitsLargeLoads() && bytes_ >= kSplitBytes)
      StartLaterRows(later);
    ReadRows(later ? &*later : nullptr);
  }

  // The rows from a point past the middle of a large document, read by a
  // second reader on a thread of their own while this one reads up to there.
  // The point is only guessed (the end of some empty element); they are taken
  // only when this reader finishes a row exactly there and the second one read
  // to the end of the rows without error. Otherwise this reader reads them
  // itself, so a document that fails still fails where and as it did.
  struct LaterRows {
    std::size_t at = 0;
    RecordSet set;
    std::unique_ptr<RowsetReader> reader;
    bool read = false;       // the reader came to the end of the rows
    std::size_t end = 0;     // the end of its last row (at when it read none)
    std::atomic<bool> abandon{false};
    std::atomic<std::size_t> reached{0};  // the end of the last row read so far
    std::thread thread;
    ~LaterRows() {
      abandon.store(true, std::memory_order_relaxed);
      if (thread.joinable())
        thread.join();
    }
  };
  // Documents from this size on take milliseconds to read: worth a thread.
  static constexpr std::size_t kSplitBytes = std::size_t{1} << 20;

  // A reader of the rows from at, as this reader stands at the data's start.
  RowsetReader(RecordSet& target, const RowsetReader& first, std::size_t at)
      : rs_(target), reader_(first.reader_.Fork(at)), bytes_(reader_.Size() - reader_.Offset()), observer_(nullptr),
        columns_(first.columns_), row_name_(first.row_name_), lastRowEnd_(at) {}

  void StartLaterRows(std::optional<LaterRows>& later) {
    const std::size_t rowsFrom = reader_.Offset(), size = reader_.Size();
    const std::size_t tag = reader_.Document().find("/>", rowsFrom + (size - rowsFrom) / 2);
    if (tag == std::string_view::npos)
      return;
    LaterRows& rows = later.emplace();
    try {
      rows.at = tag + 2;
      rows.reached.store(rows.at, std::memory_order_relaxed);
      rows.set.Reset(true);
      rows.reader.reset(new RowsetReader(rows.set, *this, rows.at));
      rows.thread = std::thread([&rows] {
        try {
          rows.reader->Reserve();
          rows.reader->ReadRows(nullptr, &rows);
          rows.read = !rows.abandon.load(std::memory_order_relaxed);
          rows.end = rows.reader->lastRowEnd_;
        } catch (...) {
          // This reader meets the same error when it reads these rows itself.
        }
      });
    } catch (const std::exception&) {
      later.reset();  // no second thread to be had: one reads it all, as ever
    }
  }

  // This reader has just finished a row at later.at: the later rows join the
  // set (told to the observer in order) and reading goes on after them.
  // False when they are not to be had.
  bool TakeLaterRows(LaterRows& later) {
    later.thread.join();
    if (!later.read)
      return false;
    const RecordSet& more = later.set;
    if (rs_.arena_.size() + more.arena_.size() > std::numeric_limits<std::uint32_t>::max() ||
        more.rows_ > std::numeric_limits<int>::max() - rs_.rows_)
      return false;  // too large: read on here, to fail where it did
    const auto base = static_cast<std::uint32_t>(rs_.arena_.size());
    rs_.arena_.append(more.arena_);
    rs_.starts_.reserve(rs_.starts_.size() + more.starts_.size() - 1);
    for (std::size_t i = 1; i < more.starts_.size(); ++i)
      rs_.starts_.push_back(base + more.starts_[i]);
    rs_.nulls_.insert(rs_.nulls_.end(), more.nulls_.begin(), more.nulls_.end());
    const int first = rs_.rows_;
    rs_.rows_ += more.rows_;
    const std::size_t cols = columns_.size();
    if (observer_)
      for (int row = first; row < rs_.rows_; ++row)
        observer_->Row(row, LoadedRow(rs_, static_cast<std::size_t>(row) * cols));
    reader_.Resume(later.end);
    return true;
  }

  // The cells' room, guessed from the size of what is left to read.
  void Reserve() {
    // The cells' text is guessed from the first rows (see SizeArena); until
    // then it has a little room, or half the document when that is less.
    rs_.arena_.reserve(std::min(bytes_ / 2, kFirstArena));
    // The cell offsets too: grown by doubling, a million cells would be
    // copied some twenty times into fresh memory. A cell takes about sixteen
    // bytes of the document (name, quotes, value); a guess that misses by
    // much is given back after the load.
    const std::size_t cells = bytes_ / 16;
    if (rs_.starts_.capacity() < cells) {
      rs_.starts_.reserve(cells);
      AskHugePages(rs_.starts_.data(), rs_.starts_.capacity() * sizeof(std::uint32_t));
    }
    rs_.nulls_.reserve(cells);
  }

  // The rows up to the end of the data element; with later, those from
  // later->at are read by later's reader. As the reader of self, it tells
  // how far it has come and stops after a row once self is abandoned.
  void ReadRows(LaterRows* later, LaterRows* self = nullptr) {
    const std::size_t cols = columns_.size();
    std::vector<const xml::Attribute*> values(cols);
    const std::size_t rowsFrom = reader_.Offset();
    bool sized = false;
    std::string bytes;
    while (reader_.NextStartElement()) {
      if (!reader_.Is(kNsRow, row_name_)) {
        reader_.SkipCurrentElement();
        continue;
      }
      std::fill(values.begin(), values.end(), nullptr);
      std::size_t hint = 0;
      for (const xml::Attribute& a : reader_.Attributes()) {
        if (!a.prefix.empty())
          continue; // rs:forcenull and the like
        // Rows usually list their attributes in column order: try the next
        // column first.
        std::size_t col = cols;
        for (std::size_t k = 0, i = hint; k < cols; ++k, i = i + 1 == cols ? 0 : i + 1) {
          if (columns_[i].attr == a.local) {
            col = i;
            break;
          }
        }
        if (col == cols)
          continue; // not a column of the schema: ignored, as the format says
        values[col] = &a;
        hint = col + 1 == cols ? 0 : col + 1;
      }
      for (std::size_t i = 0; i < cols; ++i) {
        if (!values[i]) {
          rs_.PushCell({}, true);
        } else if (columns_[i].bytes) {
          DecodeHex(values[i]->Value(), bytes);
          rs_.PushCell(bytes, false);
        } else {
          values[i]->AppendValue(rs_.arena_);
          rs_.PushCell({}, false);
        }
      }
      rs_.EndRow();
      if (observer_)
        observer_->Row(rs_.rows_ - 1, LoadedRow(rs_, rs_.starts_.size() - 1 - cols));
      reader_.SkipCurrentElement();
      lastRowEnd_ = reader_.Offset();
      if (!sized && (rs_.rows_ == kMeasuredRows || rs_.arena_.size() > kFirstArena / 2)) {
        SizeArena(rowsFrom);
        sized = true;
      }
      if (later && lastRowEnd_ == later->at) {
        // A second thread that has hardly begun (on a busy machine it may
        // wait long for a processor) is not waited for: this one reads on.
        const std::size_t done = later->reached.load(std::memory_order_relaxed) - later->at;
        if (done * 4 >= reader_.Size() - later->at)
          TakeLaterRows(*later);
        else
          later->abandon.store(true, std::memory_order_relaxed);
        later = nullptr;
      }
      if (self) {
        self->reached.store(lastRowEnd_, std::memory_order_relaxed);
        if (self->abandon.load(std::memory_order_relaxed))
          return;
      }
    }
  }

  // The rows read so far show what share of the document the cells' text
  // takes; the arena is reserved for the rest at that share and an eighth
  // more. Half the document, reserved up front, is some two and a half times
  // what a catalogue's rows need, and giving the rest back after the load
  // copies the whole text into fresh memory once more. A guess that still
  // misses by much is given back after the load.
  void SizeArena(std::size_t rowsFrom) {
    const std::size_t read = reader_.Offset() - rowsFrom, left = reader_.Size() - reader_.Offset();
    const std::size_t used = rs_.arena_.size();
    if (read == 0)
      return;
    // The text of a cell is never longer than its place in the document.
    const auto share = static_cast<std::size_t>(static_cast<double>(left) * used / read * 1.125);
    const std::size_t rest = std::min(left, share);
    rs_.arena_.reserve(used + rest + 4096);
    AskHugePages(rs_.arena_.data(), rs_.arena_.capacity());
  }

  void DecodeHex(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 2)
      reader_.Fail("a bin.hex value of odd length");
    for (std::size_t i = 0; i < text.size(); i += 2) {
      const int hi = HexDigit(static_cast<unsigned char>(text[i])), lo = HexDigit(static_cast<unsigned char>(text[i + 1]));
      if (hi < 0 || lo < 0)
        reader_.Fail("a bin.hex value with a character that is not a hex digit");
      out.push_back(static_cast<char>(hi * 16 + lo));
    }
  }

  RecordSet& rs_;
  xml::PullReader reader_;
  std::size_t bytes_;
  RowObserver* observer_;
  std::vector<Column> columns_;
  std::string row_name_;
  std::size_t lastRowEnd_ = 0;  // where the last row read ended
};

void RecordSet::LoadFromMemory(std::string_view xml) { Load(xml, nullptr); }

void RecordSet::LoadFromMemory(std::string_view xml, RowObserver& observer) { Load(xml, &observer); }

void RecordSet::Load(std::string_view xml, RowObserver* observer) {
  // A set loaded again (a refresh) fills the memory of its last load: fresh
  // memory costs a page fault per 4 KiB, as much as reading the document.
  Reset(true);
  try {
    try {
      RowsetReader(*this, xml, observer).Read();
    } catch (const xml::ParseError& e) {
      throw EDatabaseError(std::string("Persisted record set is not valid: ") + e.what() + " (line " +
                           std::to_string(e.Line()) + ")");
    }
  } catch (...) {
    Reset();
    throw;
  }
  // Give back a reservation that missed by much; a near miss is not worth a copy.
  if (arena_.capacity() > arena_.size() + arena_.size() / 4 + 4096)
    arena_.shrink_to_fit();
  if (starts_.capacity() > starts_.size() + starts_.size() / 4 + 1024)
    starts_.shrink_to_fit();
  OpenLoaded();
}

void RecordSet::LoadFromFile(const std::filesystem::path& path) {
  LoadFromMemory(sys::ReadFileBytes(path));
}

} // namespace data
