/*
 * Keeps a table of text columns, one vector per field, with all columns the same length so that
 * the first column's size is the row count. A state value gates every call. Browse-only calls go
 * through CheckBrowse. Edits go through an edit buffer that SetState fills and Post writes back.
 * Reads go through CheckReadable and CurrentValue, while navigation moves rec_no_ and the Bof/Eof
 * flags. LoadFromText rebuilds everything from CR LF lines of TAB-separated values, the first line
 * naming the fields.
 */
#include "core/runtime/cs_data_set.h"

#include <algorithm>

#include "platform/base/exception.h"
#include "platform/base/text.h"

namespace {

[[noreturn]] void Raise(const std::string& message) { throw sys::Exception(message); }

// Gives the refusal text for a non-browse state; CheckBrowse calls it only when the state is not
// csBrowse, so that path never reaches the csBrowse branch.
const char* StateMessage(TCsDataSetState state) {
  switch (state) {
  case csClosed: return "数据集未打开.";
  case csAppend: return "当前正在增加状态.";
  case csEdit: return "当前正在修改状态.";
  case csInsert: return "当前正在插入状态.";
  case csBrowse: break;
  }
  return "";
}

} // namespace

void TCsDataSet::CheckBrowse() const {
  // The missing-fields check comes first, so a new closed set without fields raises that message
  // rather than the closed-set one.
  if (fields_.empty())
    Raise("没有定义数据字段.");
  if (state_ != csBrowse)
    Raise(StateMessage(state_));
}

// Linear scan with a case-insensitive comparison; the lowest index wins, so of two fields sharing
// a name only the first is ever found. Gives -1 when none matches.
int TCsDataSet::IndexOfField(std::string_view name) const {
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (sys::SameText(fields_[i].name, name))
      return static_cast<int>(i);
  return -1;
}

int TCsDataSet::RowCount() const {
  // Relies on every column holding one value per row; AddField, Post and AppendLoadedRow each grow
  // all columns together.
  return fields_.empty() ? 0 : static_cast<int>(fields_.front().values.size());
}

void TCsDataSet::SetState(TCsDataSetState state) {
  // Only a browsing set with fields may change state; the target is range-checked only for csEdit,
  // which needs a real current row to copy.
  CheckBrowse();
  if (state == csEdit && (rec_no_ < 0 || rec_no_ >= RowCount()))
    Raise("当前数据指针超出范围.");
  FillEditBuffer(state);
  state_ = state;
}

void TCsDataSet::FillEditBuffer(TCsDataSetState state) {
  // csEdit, csAppend and csInsert get one buffer slot per field, which SetFieldValue and Post
  // index by field number; any other state leaves the buffer empty.
  edit_buffer_.clear();
  if (state == csEdit) {
    for (const Field& field : fields_)
      edit_buffer_.push_back(field.values[static_cast<std::size_t>(rec_no_)]);
  } else if (state == csAppend || state == csInsert) {
    edit_buffer_.assign(fields_.size(), std::string());
  }
}

void TCsDataSet::AddField(const std::string& name) {
  // Refused while editing, since the edit buffer was sized to the field count when editing began.
  if (state_ == csAppend || state_ == csEdit || state_ == csInsert)
    Raise("当前正在编辑状态.");
  if (IndexOfField(name) >= 0)
    Raise("字段'" + name + "'已定义.");
  // The new column is sized to the rows already present, e.g. three rows give three empty values,
  // so the columns stay in step; for the first field RowCount is still 0.
  fields_.push_back(Field{name, std::vector<std::string>(static_cast<std::size_t>(RowCount()))});
  // Adding a field is also what opens a closed set.
  state_ = csBrowse;
}

void TCsDataSet::Append() { SetState(csAppend); }

void TCsDataSet::SetFieldValue(std::string_view name, const std::string& value) {
  if (state_ == csClosed)
    Raise("数据集未打开.");
  if (state_ == csBrowse)
    Raise("当前不是编辑状态.");
  int index = IndexOfField(name);
  if (index < 0)
    Raise("字段'" + std::string(name) + "'未定义.");
  // The index fits the buffer because entering an editing state filled one slot per field and
  // AddField is refused while editing.
  edit_buffer_[static_cast<std::size_t>(index)] = value;
}

void TCsDataSet::Post() {
  if (fields_.empty())
    Raise("没有定义数据字段.");
  if (state_ == csClosed)
    Raise("数据集未打开.");
  if (state_ == csBrowse)
    Raise("当前不是编辑状态.");
  const int rows = RowCount();
  int row = 0;
  switch (state_) {
  case csAppend:
    for (std::size_t i = 0; i < fields_.size(); ++i)
      fields_[i].values.push_back(edit_buffer_[i]);
    // An appended row lands at the old row count, e.g. 2 rows before gives row 2.
    row = rows;
    break;
  case csEdit:
    if (rec_no_ < 0 || rec_no_ >= rows)
      Raise("当前数据指针超出范围.");
    for (std::size_t i = 0; i < fields_.size(); ++i)
      fields_[i].values[static_cast<std::size_t>(rec_no_)] = edit_buffer_[i];
    row = rec_no_;
    break;
  case csInsert:
    // Clamped into 0..rows: with no current row (-1) the row is inserted at 0; with rows = 2 and
    // rec_no_ = 1 it goes to 1 and the old row 1 moves to 2.
    row = std::clamp(rec_no_, 0, rows);
    for (std::size_t i = 0; i < fields_.size(); ++i)
      fields_[i].values.insert(fields_[i].values.begin() + row, edit_buffer_[i]);
    break;
  default:
    break;
  }
  // The written row becomes current and both end flags clear, even when it is the only row.
  rec_no_ = row;
  state_ = csBrowse;
  bof_ = false;
  eof_ = false;
  edit_buffer_.clear();
}

// Editing states pass without a current row, because their reads come from the buffer.
void TCsDataSet::CheckReadable() const {
  if (state_ == csClosed)
    Raise("数据集未打开.");
  if (state_ == csBrowse && rec_no_ == -1)
    Raise("当前数据指针超出范围.");
}

std::string TCsDataSet::CurrentValue(int field) const {
  if (state_ != csBrowse) {
    const auto index = static_cast<std::size_t>(field);
    // An index past the buffer gives an empty value; the public callers have already checked names
    // and indexes.
    return index < edit_buffer_.size() ? edit_buffer_[index] : std::string();
  }
  const auto& values = fields_[static_cast<std::size_t>(field)].values;
  return rec_no_ >= 0 && static_cast<std::size_t>(rec_no_) < values.size()
             ? values[static_cast<std::size_t>(rec_no_)]
             : std::string();
}

std::string TCsDataSet::GetFieldValue(std::string_view name) const {
  CheckReadable();
  int index = IndexOfField(name);
  if (index < 0)
    Raise("字段'" + std::string(name) + "'未定义.");
  return CurrentValue(index);
}

std::string TCsDataSet::GetFieldValueByIndex(int index) const {
  CheckReadable();
  if (index < 0 || index >= static_cast<int>(fields_.size()))
    Raise("字段下标'" + std::to_string(index) + "'溢出.");
  return CurrentValue(index);
}

// No state check, so names stay readable while editing.
std::string TCsDataSet::FieldName(int index) const {
  if (index < 0 || index >= static_cast<int>(fields_.size()))
    Raise("字段下标溢出.");
  return fields_[static_cast<std::size_t>(index)].name;
}

int TCsDataSet::FieldCount() const {
  CheckBrowse();
  return static_cast<int>(fields_.size());
}

int TCsDataSet::RecordCount() const {
  CheckBrowse();
  return RowCount();
}

void TCsDataSet::EmptyDataSet() {
  CheckBrowse();
  for (Field& field : fields_)
    field.values.clear();
  rec_no_ = -1;
  bof_ = eof_ = true;
}

void TCsDataSet::First() {
  CheckBrowse();
  if (RowCount() == 0) {
    rec_no_ = -1;
    bof_ = eof_ = true;
    return;
  }
  rec_no_ = 0;
  // Bof is set on landing at row 0 even though that row is valid.
  bof_ = true;
  eof_ = false;
}

void TCsDataSet::Next() {
  CheckBrowse();
  const int rows = RowCount();
  if (rows == 0) {
    rec_no_ = -1;
    bof_ = eof_ = true;
  } else if (rec_no_ + 1 < rows) {
    ++rec_no_;
    bof_ = eof_ = false;
  } else {
    // At the last row Next stays put and only sets Eof.
    rec_no_ = rows - 1;
    bof_ = false;
    eof_ = true;
  }
}

void TCsDataSet::MoveBy(int distance) {
  CheckBrowse();
  const int rows = RowCount();
  if (rows == 0) {
    rec_no_ = -1;
    bof_ = eof_ = true;
    return;
  }
  // Summed in 64 bits so that a distance near INT_MAX cannot overflow int.
  const long long target = static_cast<long long>(rec_no_) + distance;
  // Past the end clamps to the last row; Eof is set only for a forward move. In five rows, 0 by 9
  // gives row 4 with Eof, while 0 by 4 lands exactly on 4 without it.
  if (target > rows - 1) {
    rec_no_ = rows - 1;
    bof_ = false;
    eof_ = distance > 0;
  } else if (target < 0) {
    rec_no_ = 0;
    bof_ = true;
    eof_ = false;
  } else {
    rec_no_ = static_cast<int>(target);
    bof_ = eof_ = false;
  }
}

bool TCsDataSet::SetRecNo(int index) {
  CheckBrowse();
  if (index < 0 || index >= RowCount()) {
    // The end flags are left as they were.
    rec_no_ = -1;
    return false;
  }
  rec_no_ = index;
  return true;
}

void TCsDataSet::AppendLoadedRow(std::vector<std::string>& row) {
  // Checked before any column changes, so a too-long row adds nothing and earlier rows stay.
  if (row.size() > fields_.size())
    Raise("字段下标溢出.");
  // A row with fewer values than fields gets empty values for the rest, so
  // every column keeps one value per row.
  row.resize(fields_.size());
  for (std::size_t i = 0; i < fields_.size(); ++i)
    fields_[i].values.push_back(std::move(row[i]));
  // Each loaded row becomes current in turn, so after loading the last row is current.
  rec_no_ = RowCount() - 1;
  bof_ = eof_ = false;
}

void TCsDataSet::LoadFromText(std::string_view text) {
  // Everything is reset first; an exception later leaves whatever was built up to that point.
  fields_.clear();
  edit_buffer_.clear();
  state_ = csClosed;
  rec_no_ = -1;
  bof_ = eof_ = true;

  if (std::size_t zero = text.find('\0'); zero != std::string_view::npos)
    text = text.substr(0, zero);

  bool header = true;
  std::size_t line_start = 0;
  while (line_start < text.size()) {
    // Lines break only at CR LF, so a lone CR or LF stays inside a value. After a final CR LF,
    // line_start reaches the end and no empty row follows.
    std::size_t line_end = text.find("\r\n", line_start);
    std::size_t next = line_end == std::string_view::npos ? text.size() : line_end + 2;
    if (line_end == std::string_view::npos)
      line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);

    std::vector<std::string> values;
    std::size_t value_start = 0;
    while (true) {
      // n tabs give n+1 values; an empty line gives one empty value, which becomes a row of empty
      // values.
      std::size_t tab = line.find('\t', value_start);
      values.emplace_back(line.substr(value_start, tab == std::string_view::npos ? std::string_view::npos
                                                                                 : tab - value_start));
      if (tab == std::string_view::npos)
        break;
      value_start = tab + 1;
    }

    if (header) {
      // Names become fields in order, with no duplicate check here, unlike AddField.
      for (std::string& name : values) {
        if (name.empty())
          Raise("字段名不能为空");
        fields_.push_back(Field{std::move(name), {}});
        // The set opens at the first name, so a later empty name leaves the earlier fields in
        // place and browsing.
        state_ = csBrowse;
      }
      header = false;
    } else {
      AppendLoadedRow(values);
    }
    line_start = next;
  }
}
