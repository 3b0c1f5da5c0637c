// Footer totals: reading a number from a cell text ("¥1,234.50" reads
// 1234.5), and the running sums of the summed columns kept between writes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vcl {

// The message of a cell text that gives no number (the totals count it 0).
inline constexpr const char* kNotAValidFloat = "非有效浮点数据";

// The cell's value: the trimmed text keeps a leading sign, the digits and
// the first point; "", "-" and "." read 0. Empty when what is kept is no
// number or lies outside the range of a double (the totals count it 0).
// Any length is read: nothing is held in a fixed buffer.
std::optional<double> ReadFootNumber(std::string_view Text);

// ReadFootNumber for the text most cells hold, [+-]digits[.digits] with 1 to
// 15 digits: sets Value and answers true. Any other text (spaces included)
// answers false, leaving Value alone. The text is read as m / 10^k: m < 10^15
// and 10^k (k <= 15) are exact doubles and one division rounds their exact
// quotient correctly, so Value is the correctly rounded value the full
// reader gives, bit for bit (-0 included). Inline: grids loading rows under
// AutoCal read a cell of each summed column per row.
inline bool ReadPlainFootNumber(std::string_view Text, double& Value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  constexpr std::ptrdiff_t kMaxDigits = 15;
  const char* p = Text.data();
  const char* const end = p + Text.size();
  if (p == end) return false;
  const bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  // Longer, it holds more digits or a second character that is none.
  if (end - p > kMaxDigits + 1) return false;
  const char* const first = p;
  const char* point = nullptr;
  std::uint64_t m = 0;  // below 10^16
  for (; p != end; ++p) {
    const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
    if (digit < 10)
      m = m * 10 + digit;
    else if (*p == '.' && !point)
      point = p;
    else
      return false;
  }
  const std::ptrdiff_t digits = (end - first) - (point ? 1 : 0);
  if (digits == 0 || digits > kMaxDigits) return false;
  const double value = static_cast<double>(m) / kPowersOfTen[point ? end - point - 1 : 0];
  Value = negative ? -value : value;
  return true;
}

// ReadPlainFootNumber for a text of Size bytes at the start of 16 readable
// bytes (a cell's own, whatever follows the text) with at most 8 characters
// after its sign: the same answer and Value. False for a longer text, which
// the text reader takes. The characters go to the top of one word over '0's
// (leading zeros change no value) and are read without a loop.
inline bool ReadPlainFootWord(const char* Bytes, std::size_t Size, double& Value) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
  constexpr std::uint64_t kZeros = 0x3030303030303030, kHigh = 0xf0f0f0f0f0f0f0f0, kLow7 = 0x7f7f7f7f7f7f7f7f;
  const std::size_t signs = Size != 0 && (Bytes[0] == '-' || Bytes[0] == '+') ? 1 : 0;
  const std::size_t n = Size - signs;
  if (n == 0 || n > 8) return false;
  std::uint64_t w;  // character i of the text is byte i
  std::memcpy(&w, Bytes + signs, 8);
  w = (w << (8 * (8 - n))) | (n == 8 ? 0 : kZeros >> (8 * n));
  const std::uint64_t x = w ^ 0x2e2e2e2e2e2e2e2e;
  const std::uint64_t points = ~(((x & kLow7) + kLow7) | x | kLow7);  // each point's top bit
  std::size_t decimals = 0;
  if (points) {
    if ((points & (points - 1)) || n == 1) return false;
    // The point out: the characters before it one place up, a '0' first.
    const int at = std::countr_zero(points) / 8;
    decimals = static_cast<std::size_t>(7 - at);
    const std::uint64_t below = (std::uint64_t{1} << (8 * at)) - 1;
    w = ((w & below) << 8) | (w & ~((below << 8) | 0xff)) | '0';
  }
  if ((w & kHigh) != kZeros || ((w + 0x0606060606060606) & kHigh) != kZeros) return false;
  // Eight digits, the first lowest, as a number.
  std::uint64_t v = w - kZeros;
  v = v * 10 + (v >> 8);
  v = (((v & 0x000000ff000000ff) * (100 + (1000000ULL << 32))) +
       (((v >> 16) & 0x000000ff000000ff) * (1 + (10000ULL << 32)))) >>
      32;
  const double value = static_cast<double>(v) / kPowersOfTen[decimals];
  Value = Bytes[0] == '-' ? -value : value;
  return true;
}

// A total as the footer shows it: fixed with Digits (0..99) digits after the
// point.
std::string FormatFootTotal(double Value, int Digits);

// The sums of summed columns over their data rows, always the plain loop's
// result bit for bit:  s = 0; for each data row in order: s += value.
// Per column it keeps the values read from the cells (contiguous doubles,
// read once) and the running sum at every kBlock-th row. A changed cell
// reads its one value again and adds again from the start of its block;
// appended rows cost O(1) each; columns brought up together add in step, so
// their chains of additions overlap. Data rows are counted from 0.
class TFootTotals {
 public:
  static constexpr std::size_t kBlock = 64;

  // Rows from data row From on came, went or moved: their values are read
  // again, in every column. Rows appended past every read one change none.
  void RowsChanged(std::size_t From) {
    if (HasRead(From)) CutRows(From);
  }
  // One cell changed: Read() gives its new value, asked only when the row's
  // value had been read; the sums are redone from the row's block.
  template <class ReadOne>
  void CellChanged(int Col, std::size_t Row, ReadOne&& Read) {
    TColumn* c = Find(Col);
    if (!c) return;
    if (Row < c->values.size()) c->values[Row] = Read();
    // Only sums that reach past the row are redone (a row written as it is
    // appended has none yet).
    if (c->added > Row) c->Cut(c->values.size(), Row);
  }
  // Whether a column has read data row Row: CellChanged does nothing for a
  // row none has (a row being appended).
  bool HasRead(std::size_t Row) const {
    // A row being appended lies past every read one: answered at once.
    if (Row >= readBound_) return false;
    for (const TColumn& c : columns_)
      if (c.values.size() > Row) return true;
    return false;
  }
  // Whether column Col has an entry: CellChanged does nothing for one without.
  bool Keeps(int Col) const { return Col >= 0 && static_cast<std::size_t>(Col) < columns_.size(); }
  // Keeps(Col) holds for Col 0 .. KeptColumns() - 1 and no other.
  std::size_t KeptColumns() const { return columns_.size(); }
  // Columns from Count on are gone.
  void KeepColumns(std::size_t Count);
  void Clear() {
    columns_.clear();
    readBound_ = 0;
  }

  // The sum of column Col over data rows 0 .. Rows - 1, with Read(Col, Row)
  // giving a row's value where it is not read yet.
  template <class ReadCell>
  double Sum(int Col, std::size_t Rows, ReadCell&& Read) {
    if (Col < 0) return 0.0;
    const int one[] = {Col};
    Bring(one, Rows, Read);
    return columns_[static_cast<std::size_t>(Col)].sum;
  }
  // The sum of column Col over data rows 0 .. Rows - 1 when every one of them
  // is read and added already (as right after a Bring), else nothing.
  std::optional<double> CurrentSum(int Col, std::size_t Rows) const {
    if (Col < 0 || static_cast<std::size_t>(Col) >= columns_.size()) return std::nullopt;
    const TColumn& c = columns_[static_cast<std::size_t>(Col)];
    if (c.values.size() != Rows || c.added != Rows) return std::nullopt;
    return c.sum;
  }
  // Adds data row Rows - 1 to column Col, Read() giving its value, when the
  // column holds every row before it read and added, as a grid loading rows
  // under AutoCal leaves it: the column's new sum. Otherwise nothing, and
  // nothing changes.
  template <class ReadNew>
  std::optional<double> AppendRow(int Col, std::size_t Rows, ReadNew&& Read) {
    TColumn* c = Find(Col);
    if (!c || c->values.size() + 1 != Rows || c->added + 1 != Rows) return std::nullopt;
    c->values.push_back(Read());
    readBound_ = std::max(readBound_, Rows);
    c->AddLast();
    return c->sum;
  }
  // Brings the given columns to Rows rows: values not read yet are read,
  // then the additions not made yet are made, the columns in step.
  template <class ReadCell>
  void Bring(std::span<const int> Cols, std::size_t Rows, ReadCell&& Read) {
    bool behind = false;
    for (int col : Cols) {
      if (col < 0) continue;
      TColumn& c = Ensure(col);
      c.Cut(Rows, Rows);
      // Grown geometrically (never an exact reserve), so appending stays O(1).
      for (std::size_t r = c.values.size(); r < Rows; ++r) c.values.push_back(Read(col, r));
      readBound_ = std::max(readBound_, c.values.size());
      // A grid loaded row by row under AutoCal brings one row at a time: a
      // column's one addition needs nothing to step with.
      if (c.added + 1 == Rows)
        c.AddLast();
      else
        behind = behind || c.added < Rows;
    }
    if (behind) AddUp(Cols, Rows);
  }

 private:
  struct TColumn {
    std::vector<double> values;     // values[r]: data row r's, for the rows read
    std::vector<double> marks{0.0};  // marks[b]: the running sum before row b * kBlock
    std::size_t added = 0;          // rows added into sum, a multiple of kBlock or all values
    double sum = 0.0;               // the running sum over rows 0 .. added - 1
    // Keeps the first KeepValues values and the sums of at most the rows
    // before KeepSums (back to the start of its block).
    void Cut(std::size_t KeepValues, std::size_t KeepSums) {
      if (values.size() > KeepValues || added > std::min(KeepSums, values.size())) CutBack(KeepValues, KeepSums);
    }
    void CutBack(std::size_t KeepValues, std::size_t KeepSums);
    // Adds the last value, the one row not added yet.
    void AddLast() {
      sum += values[added++];
      if (added % kBlock == 0) marks.push_back(sum);
    }
  };
  TColumn* Find(int Col) {
    return Col >= 0 && static_cast<std::size_t>(Col) < columns_.size() ? &columns_[static_cast<std::size_t>(Col)]
                                                                       : nullptr;
  }
  TColumn& Ensure(int Col) {
    if (columns_.size() <= static_cast<std::size_t>(Col)) columns_.resize(static_cast<std::size_t>(Col) + 1);
    return columns_[static_cast<std::size_t>(Col)];
  }
  void AddUp(std::span<const int> Cols, std::size_t Rows);
  void CutRows(std::size_t From);

  std::vector<TColumn> columns_;
  // At least every column's count of values read (cuts leave it as it is).
  std::size_t readBound_ = 0;
};

}  // namespace vcl
