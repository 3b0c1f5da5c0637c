// data::RecordSet: a read-only, navigable record set in place of the ADO query.
// It loads and writes the persisted XML record-set format: a root element with
// the rowset namespaces, an XML-Data schema of typed columns and one element a
// row whose attributes are the field values (a missing attribute is NULL).
//
// Rows are stored compactly: every value of the set lives in one text arena,
// addressed by one 32-bit offset a cell, with one bit a cell for NULL. Values
// keep their persisted text (bin.hex is kept decoded) and are converted when a
// field is read, so loading costs one pass over the XML and little more memory
// than the values themselves.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/base/date_time.h"
#include "platform/base/exception.h"

namespace data {

// Raised for a malformed persisted record set, an unknown field and values
// that do not fit their field.
class EDatabaseError : public sys::Exception {
public:
  using sys::Exception::Exception;
};

// Field types as the class library names them. Decimal, numeric and currency
// columns read as Float (the query's BCD handling is off).
enum class FieldType {
  String,
  Smallint,
  Integer,
  LargeInt,
  Float,
  Currency,
  Boolean,
  Date,
  Time,
  DateTime,
  Bytes,
  Guid,
};

// One column as the schema describes it. `DtType` is the XML data type
// ("int", "string", "dateTime", "bin.hex", ...) and `DbType` the rowset's
// storage type when given ("str", "currency", "numeric", ...).
struct FieldDef {
  FieldDef() = default;
  FieldDef(std::string name, std::string dt_type = "string", std::string db_type = {})
      : Name(std::move(name)), DtType(std::move(dt_type)), DbType(std::move(db_type)) {}

  std::string Name;
  std::string DtType = "string";
  std::string DbType;
  int MaxLength = 0;
  int Precision = 0;
  int Scale = 0;
  bool Nullable = true;
  bool FixedLength = false;
  bool Long = false;

  FieldType DataType() const;
};

// A value to append to a record set being built; converted to the field's
// persisted text by `RecordSet::AppendRecord`.
class Value {
public:
  Value() = default; // NULL
  // Every integer type (sqlite3_int64 included); unsigned values above
  // INT64_MAX are not representable.
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>, int> = 0>
  Value(T v) : v_(static_cast<std::int64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(bool v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  static Value Null() { return {}; }
  static Value DateTime(sys::TDateTime v) {
    Value r;
    r.v_ = Stamp{v};
    return r;
  }

  bool IsNull() const { return std::holds_alternative<std::monostate>(v_); }

private:
  friend class RecordSet;
  struct Stamp {
    sys::TDateTime when;
  };
  std::variant<std::monostate, std::int64_t, double, bool, std::string, Stamp> v_;
};

class RecordSet;

// A column of an open record set, read at the record set's current row.
// A NULL value reads as "", 0, 0.0, false and day 0.
class Field {
public:
  const std::string& FieldName() const;
  const FieldDef& Def() const;
  // Worked out from the definition once, when the set opens: every value
  // read asks for it.
  FieldType DataType() const { return type_; }
  int Index() const { return index_; }

  bool IsNull() const;
  // The class library's text of the value: numbers in their shortest form,
  // booleans "True"/"False", dates through the short date format.
  std::string AsString() const;
  int AsInteger() const;
  std::int64_t AsLargeInt() const;
  double AsFloat() const;
  sys::TDateTime AsDateTime() const;
  bool AsBoolean() const;
  // The value as stored (persisted text; raw bytes for bin.hex); empty for NULL.
  std::string_view Text() const;

private:
  friend class RecordSet;
  Field(const RecordSet* owner, int index, FieldType type) : owner_(owner), index_(index), type_(type) {}
  const RecordSet* owner_;
  int index_;
  FieldType type_;
};

// The record set's columns by position: `rs.Fields[i]`, `rs.Fields.Count()`.
class FieldList {
public:
  Field& operator[](int index) const;
  int Count() const;

private:
  friend class RecordSet;
  explicit FieldList(RecordSet* owner) : owner_(owner) {}
  RecordSet* owner_;
};

// One row as a load has just stored it, for a RowObserver: each value as
// Field::Text will give it (the stored text; empty for NULL). Read for every
// row of a load: kept inline and cheap.
class LoadedRow {
public:
  bool IsNull(int col) const;
  std::string_view Text(int col) const;

private:
  friend class RowsetReader;
  LoadedRow(const RecordSet& owner, std::size_t firstCell) : owner_(owner), first_(firstCell) {}
  const RecordSet& owner_;
  std::size_t first_;  // the row's first cell
};

// Told of the rows of a load as they are stored, while they are still in the
// caches, so that a reader who files every row (an index, a list of names)
// needs no second pass over the loaded set. The set is not open yet: its
// fields cannot be read during the load.
class RowObserver {
public:
  virtual ~RowObserver() = default;
  // The columns, once the schema is read and before any row.
  virtual void Columns(const std::vector<FieldDef>& defs) = 0;
  // About how many rows are coming, guessed from the document's size as the
  // set sizes its own storage (it may miss either way); told once, after
  // Columns and before any row, so that an observer can size its own.
  virtual void ExpectRows(std::size_t) {}
  // Row number row (from 0) has been stored. An exception fails the load.
  virtual void Row(int row, const LoadedRow& values) = 0;
  // True: the later rows of a large document may be read on a second thread
  // while the earlier ones load. The rows still come to Row one at a time and
  // in order (the later ones once the earlier are in), and the set and any
  // error are those of a load on one thread.
  virtual bool SplitsLargeLoads() const { return false; }
};

class RecordSet {
public:
  RecordSet();
  ~RecordSet();
  RecordSet(const RecordSet&) = delete;
  RecordSet& operator=(const RecordSet&) = delete;

  // Loading replaces the content and leaves the set open on its first row.
  // A malformed document raises EDatabaseError and leaves the set closed.
  void LoadFromFile(const std::filesystem::path& path);
  void LoadFromMemory(std::string_view xml);
  // The same, telling observer of the columns and of every row as it is
  // stored (a load that fails may have told it of some rows first).
  void LoadFromMemory(std::string_view xml, RowObserver& observer);

  // Writes the persisted format (UTF-8). The set must be open.
  std::string SaveToString() const;
  // Through a temporary file renamed over the target, so a failed save never
  // leaves a cut document under the real name.
  void SaveToFile(const std::filesystem::path& path) const;

  // Building: opens an empty set with these fields; rows are then appended in
  // field order (missing trailing values are NULL).
  void CreateDataSet(std::vector<FieldDef> fields);
  void AppendRecord(const std::vector<Value>& values);
  void AppendRecord(std::initializer_list<Value> values) {
    AppendRecord(std::vector<Value>(values));
  }

  bool Active() const { return active_; }
  void Close();

  void First();
  void Last();
  void Next();
  void Prior();
  bool Eof() const { return eof_; }
  bool Bof() const { return bof_; }
  int RecordCount() const { return rows_; }
  // 1-based number of the current row; -1 when there is none.
  int RecNo() const { return rows_ > 0 && active_ ? row_ + 1 : -1; }
  // Moves to the 1-based row (clipped to the set).
  void SetRecNo(int recno);

  int FieldCount() const { return static_cast<int>(defs_.size()); }
  FieldList Fields{this};
  // Case-insensitive (ASCII letters). FieldByName raises EDatabaseError
  // "Field '<name>' not found"; FindField gives nullptr.
  Field& FieldByName(std::string_view name) const;
  Field* FindField(std::string_view name) const;
  const std::vector<FieldDef>& FieldDefs() const { return defs_; }

  // Moves to the first row whose field equals the value (numbers compared as
  // numbers, texts exactly) and returns true; false leaves the row unchanged.
  bool Locate(std::string_view field, const Value& value);

  // Bytes held by the rows (arena, offsets and NULL marks).
  std::size_t DataBytes() const;

private:
  friend class Field;
  friend class FieldList;
  friend class LoadedRow;
  friend class RowsetReader;

  bool CellNull(int row, int col) const;
  std::string_view Cell(int row, int col) const;
  // Appends one cell of the row being built; null cells take no bytes.
  void PushCell(std::string_view text, bool null);
  void EndRow();
  void Load(std::string_view xml, RowObserver* observer);
  void OpenLoaded();
  void Reset(bool keepStorage = false);
  std::string PersistedText(const FieldDef& def, const Value& value) const;

  std::vector<FieldDef> defs_;
  std::vector<std::unique_ptr<Field>> fields_;
  std::string arena_;
  std::vector<std::uint32_t> starts_; // cells + 1 offsets into arena_
  std::vector<bool> nulls_;
  int rows_ = 0;
  int row_ = 0;
  bool active_ = false;
  bool eof_ = true;
  bool bof_ = true;
};

// Read for every value of every row: kept inline.
inline bool RecordSet::CellNull(int row, int col) const {
  return nulls_[static_cast<std::size_t>(row) * defs_.size() + static_cast<std::size_t>(col)];
}

inline std::string_view RecordSet::Cell(int row, int col) const {
  const std::size_t i = static_cast<std::size_t>(row) * defs_.size() + static_cast<std::size_t>(col);
  return std::string_view(arena_).substr(starts_[i], starts_[i + 1] - starts_[i]);
}

inline bool Field::IsNull() const {
  return !owner_->active_ || owner_->rows_ == 0 || owner_->CellNull(owner_->row_, index_);
}

inline std::string_view Field::Text() const {
  return IsNull() ? std::string_view() : owner_->Cell(owner_->row_, index_);
}

inline bool LoadedRow::IsNull(int col) const { return owner_.nulls_[first_ + static_cast<std::size_t>(col)]; }

// A NULL stores no bytes: its text is empty without asking.
inline std::string_view LoadedRow::Text(int col) const {
  const std::uint32_t* at = owner_.starts_.data() + first_ + static_cast<std::size_t>(col);
  return std::string_view(owner_.arena_.data() + at[0], at[1] - at[0]);
}

// Date-time texts of the format: "yyyy-mm-ddThh:mm:ss" (dateTime),
// "yyyy-mm-dd" (date), "hh:mm:ss" (time). Parsing also takes fractions of a
// second and a trailing "Z". Formatting rounds to whole seconds and raises
// sys::EInvalidDate for a value with no calendar date (NaN, infinities,
// years outside 1 to 9999).
std::string FormatXmlDateTime(sys::TDateTime value, FieldType type = FieldType::DateTime);
bool ParseXmlDateTime(std::string_view text, sys::TDateTime& result);

} // namespace data
