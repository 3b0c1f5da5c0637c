#include "tools/grid/vx_footer.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include "platform/base/numbers.h"

namespace vcl {

std::optional<double> ReadFootNumber(std::string_view Text) {
  // Trim as the class library does: every control character and space.
  while (!Text.empty() && static_cast<unsigned char>(Text.front()) <= ' ') Text.remove_prefix(1);
  while (!Text.empty() && static_cast<unsigned char>(Text.back()) <= ' ') Text.remove_suffix(1);
  if (Text.empty() || Text == "-" || Text == ".") return 0.0;
  std::string kept;
  kept.reserve(Text.size());
  bool point = false;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if ((c == '+' || c == '-') && i == 0)
      kept += c;
    else if (c >= '0' && c <= '9')
      kept += c;
    else if (c == '.' && !point) {
      point = true;
      kept += c;
    }
  }
  double value = 0;
  if (!sys::TryStrToFloat(kept, value) || !std::isfinite(value)) return std::nullopt;
  return value;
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

void TFootTotals::TColumn::Cut(std::size_t KeepValues, std::size_t KeepSums) {
  if (values.size() > KeepValues) values.resize(KeepValues);
  const std::size_t keep = std::min(KeepSums, values.size());
  if (added <= keep) return;
  const std::size_t block = keep / kBlock;
  marks.resize(block + 1);
  sum = marks[block];
  added = block * kBlock;
}

void TFootTotals::RowsChanged(std::size_t From) {
  for (TColumn& c : columns_) c.Cut(From, From);
}

void TFootTotals::KeepColumns(std::size_t Count) {
  if (columns_.size() > Count) columns_.resize(Count);
}

TFootTotals::TColumn* TFootTotals::Find(int Col) {
  return Col >= 0 && static_cast<std::size_t>(Col) < columns_.size() ? &columns_[static_cast<std::size_t>(Col)]
                                                                     : nullptr;
}

TFootTotals::TColumn& TFootTotals::Ensure(int Col) {
  if (columns_.size() <= static_cast<std::size_t>(Col)) columns_.resize(static_cast<std::size_t>(Col) + 1);
  return columns_[static_cast<std::size_t>(Col)];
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
