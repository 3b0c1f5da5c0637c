// TCsDataSet: a small in-memory table of text values.
//
// Named fields, each holding a column of texts (one per row), a current row,
// the two end flags and an edit buffer through which rows are appended,
// changed or inserted. It is filled from tab-separated text (LoadFromText)
// or field by field and row by row. Field names are matched without regard
// to ASCII case; the first field of a name wins. Every error is a
// sys::Exception with the set's own message text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum TCsDataSetState { csClosed = 0, csBrowse = 1, csAppend = 2, csEdit = 3, csInsert = 4 };

class TCsDataSet {
public:
  TCsDataSet() = default;

  // From csBrowse to the state asked for. Entering csEdit fills the edit
  // buffer from the current row (refused when there is none); entering
  // csAppend or csInsert fills it with one empty value per field. Any other
  // current state raises its own message.
  void SetState(TCsDataSetState state);
  // A new field with one empty value per existing row; opens a closed set.
  void AddField(const std::string& name);
  // SetState(csAppend).
  void Append();
  // Stores a value in the edit buffer (editing states only).
  void SetFieldValue(std::string_view name, const std::string& value);
  // Writes the edit buffer: appended as the last row (csAppend), into the
  // current row (csEdit) or inserted at the current row (csInsert, row 0 when
  // there is none). The written row becomes current; back to csBrowse.
  void Post();

  // Browse: the current row's value; editing states: the edit buffer's value.
  std::string GetFieldValue(std::string_view name) const;
  std::string GetFieldValueByIndex(int index) const;
  std::string FieldName(int index) const;
  int FieldCount() const;
  int RecordCount() const;

  // Deletes every row, keeps the fields.
  void EmptyDataSet();
  void First();
  void Next();
  void MoveBy(int distance);
  // False (and RecNo -1) when index names no row; the end flags stay.
  bool SetRecNo(int index);

  // Replaces fields and rows by a text of CR LF-ended lines whose values are
  // separated by TAB: the first line names the fields, every further line is
  // one row. A last line without CR LF is a row as well. The text ends at its
  // first zero byte. The last row read becomes current (callers call First).
  void LoadFromText(std::string_view text);

  int RecNo() const { return rec_no_; }
  bool Bof() const { return bof_; }
  bool Eof() const { return eof_; }
  TCsDataSetState State() const { return state_; }

private:
  struct Field {
    std::string name;
    std::vector<std::string> values;
  };

  void CheckBrowse() const;
  int IndexOfField(std::string_view name) const;
  int RowCount() const;
  std::string CurrentValue(int field) const;
  void CheckReadable() const;
  void FillEditBuffer(TCsDataSetState state);
  void AppendLoadedRow(std::vector<std::string>& row);

  std::vector<Field> fields_;
  int rec_no_ = -1;
  bool bof_ = true;
  bool eof_ = true;
  TCsDataSetState state_ = csClosed;
  std::vector<std::string> edit_buffer_;
};
