#include "tools/grid/vx_footer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>

#include "platform/base/numbers.h"

namespace vcl {

std::optional<double> ReadFootNumber(std::string_view Text) {
  // Trim as the class library does: every control character and space.
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  if (Text.empty() || Text == "-" || Text == ".") return 0.0;
  // A short plain number keeps every character below: read at once.
  if (double value; ReadPlainFootNumber(Text, value)) return value;
  // Kept: a leading sign, the digits and the first point. A plain number
  // keeps every character and is read as it stands.
  bool point = false;
  auto keeps = [&point](std::size_t i, char c) {
    if ((c == '+' || c == '-') && i == 0) return true;
    if (c >= '0' && c <= '9') return true;
    if (c == '.' && !point) return point = true;
    return false;
  };
  std::size_t plain = 0;
  while (plain < Text.size() && keeps(plain, Text[plain])) ++plain;
  std::string kept;
  if (plain < Text.size()) {
    kept.assign(Text.substr(0, plain));
    for (std::size_t i = plain + 1; i < Text.size(); ++i)
      if (keeps(i, Text[i])) kept += Text[i];
    Text = kept;
  }
  double value = 0;
  if (!sys::TryStrToFloat(Text, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string FormatFootTotal(double Value, int Digits) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value, std::chars_format::fixed, std::clamp(Digits, 0, 99));
  return r.ec == std::errc() ? std::string(buf, r.ptr) : sys::FloatToStr(Value);
}

}  // namespace vcl

namespace vcl {

namespace {

// Adds rows From .. To - 1 into N columns at once, each column's additions
// in row order, a mark at every block's end.
template <std::size_t N, class Column>
void AddInStep(Column* const* Cols, std::size_t From, std::size_t To, std::size_t Block) {
  double s[N];
  const double* v[N];
  for (std::size_t k = 0; k < N; ++k) {
    s[k] = Cols[k]->sum;
    v[k] = Cols[k]->values.data();
  }
  for (std::size_t i = From; i < To;) {
    const std::size_t end = std::min(To, (i / Block + 1) * Block);
    for (; i < end; ++i)
      for (std::size_t k = 0; k < N; ++k) s[k] += v[k][i];
    if (i % Block == 0)
      for (std::size_t k = 0; k < N; ++k) Cols[k]->marks.push_back(s[k]);
  }
  for (std::size_t k = 0; k < N; ++k) {
    Cols[k]->sum = s[k];
    Cols[k]->added = To;
  }
}

}  // namespace

void TFootTotals::TColumn::CutBack(std::size_t KeepValues, std::size_t KeepSums) {
  if (values.size() > KeepValues) values.resize(KeepValues);
  const std::size_t keep = std::min(KeepSums, values.size());
  if (added <= keep) return;
  const std::size_t block = keep / kBlock;
  marks.resize(block + 1);
  sum = marks[block];
  added = block * kBlock;
}

void TFootTotals::CutRows(std::size_t From) {
  for (TColumn& c : columns_) c.Cut(From, From);
}

void TFootTotals::KeepColumns(std::size_t Count) {
  if (columns_.size() > Count) columns_.resize(Count);
}

void TFootTotals::AddUp(std::span<const int> Cols, std::size_t Rows) {
  // Up to eight columns at a time: each alone up to the furthest of them,
  // then all in step, four at a time. The chains of additions are
  // independent, so they overlap.
  TColumn* behind[8];
  for (std::size_t next = 0; next < Cols.size();) {
    std::size_t n = 0, from = 0;
    for (; next < Cols.size() && n < std::size(behind); ++next) {
      TColumn* c = Find(Cols[next]);
      if (!c || c->added >= Rows || std::find(behind, behind + n, c) != behind + n) continue;
      behind[n++] = c;
      from = std::max(from, c->added);
    }
    for (std::size_t k = 0; k < n; ++k)
      if (behind[k]->added < from) AddInStep<1>(&behind[k], behind[k]->added, from, kBlock);
    std::size_t k = 0;
    for (; k + 4 <= n; k += 4) AddInStep<4>(&behind[k], from, Rows, kBlock);
    switch (n - k) {
      case 3: AddInStep<3>(&behind[k], from, Rows, kBlock); break;
      case 2: AddInStep<2>(&behind[k], from, Rows, kBlock); break;
      case 1: AddInStep<1>(&behind[k], from, Rows, kBlock); break;
      default: break;
    }
  }
}

}  // namespace vcl
