// Tree rows and row metadata of the data-entry grid: the hidden cells of a
// row (layer, banding index, expand state, filled flag, row state), folding
// and expanding, the tree click and the tree cell's box.
#include <charconv>

#include "platform/base/text.h"
#include "tools/grid/vx_grid.h"

namespace vcl {

namespace {

// The cell's text read as an integer after trimming; Fallback when empty,
// not a number or out of range.
int ParseInt(std::string_view t, int Fallback) {
  while (!t.empty() && static_cast<unsigned char>(t.front()) <= ' ') t.remove_prefix(1);
  while (!t.empty() && static_cast<unsigned char>(t.back()) <= ' ') t.remove_suffix(1);
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  int v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  return t.empty() || r.ec != std::errc() || r.ptr != t.data() + t.size() ? Fallback : v;
}

constexpr int kBoxColumn = 20;  // the width each layer indents

}  // namespace

int TVXGrid::MetaInt(int ARow, int ACol, int Fallback) const {
  const TKWDataRow* row = DataRow(ARow);
  return row && row->Has(ACol) ? ParseInt(row->Text(ACol), Fallback) : Fallback;
}

void TVXGrid::SetMeta(int ARow, int ACol, int Value) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, Value);
  EnsureDataRow(ARow).StoreText(ACol, std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)));
}

void TVXGrid::SetLayer(int ARow, int Layer) {
  if (ARow >= 0 && ARow < RowCount() && Layer >= 0) SetMeta(ARow, kLayerCol, Layer);
}

int TVXGrid::GetLayer(int ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return 0;
  return MetaInt(ARow, kLayerCol, 0);
}

void TVXGrid::SetIsFilled(int ARow, int Value) {
  if (ARow < 0 || ARow >= RowCount()) return;
  if (Value >= 0) SetMeta(ARow, kFilledFlagCol, Value);
  Invalidate();
}

int TVXGrid::GetIsFilled(int ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return 1;
  // Rows that take no part in a tree always count as filled.
  const TKWDataRow* row = DataRow(ARow);
  if (!row || sys::Trim(row->Text(kLayerCol)).empty()) return 1;
  return MetaInt(ARow, kFilledFlagCol, 1);
}

void TVXGrid::SetRowState(int ARow, int Value) {
  if (ARow < 0 || ARow >= RowCount()) return;
  if (Value >= 0) SetMeta(ARow, kRowStateCol, Value);
  Invalidate();
}

int TVXGrid::GetRowState(int ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return 0;
  return MetaInt(ARow, kRowStateCol, 0);
}

const TFont& TVXGrid::RowStateFont(int ARow) const {
  const int n = GetRowState(ARow);
  if (n != 0)
    if (const TRowFontItem* item = rowFonts_->GetFontItem(n - 1)) return item->Font();
  return *Font();
}

int TVXGrid::ExpandGetRowIndex(int ARow) const {
  // A banding cell that holds no number reads as the row's own index, as an
  // empty one does: paint never fails on it.
  return MetaInt(ARow, kBandingCol, ARow);
}

void TVXGrid::ReIndexRowIndex() {
  int counter = ownFixedRows_;
  for (int r = std::max(0, ownFixedRows_); r < RowCount(); ++r) {
    if (RowHeights(r) <= 0) {
      if (const TKWDataRow* row = DataRow(r); row && row->Has(kBandingCol))
        EnsureDataRow(r).StoreText(kBandingCol, "");
    } else {
      SetMeta(r, kBandingCol, counter++);
    }
  }
}

int TVXGrid::ExpandFoldMark(int ARow) const {
  if (GetIsFilled(ARow) == 0) return 1;
  if (GetLayer(ARow) >= GetLayer(ARow + 1)) return 0;
  return RowHeights(ARow + 1) <= 0 ? 2 : 1;
}

void TVXGrid::Fold(int ARow) {
  if (ARow < ownFixedRows_ || ARow >= RowCount()) return;
  const int layer = GetLayer(ARow);
  SetMeta(ARow, kExpandStateCol, 2);
  // The heights change as one step: one RowHeightsChanged at the end.
  for (int r = ARow + 1; r < RowCount() && GetLayer(r) > layer; ++r) rowHeights_.Set(r, -1, RowCount(), DefaultRowHeight());
  RowHeightsChanged();
  Invalidate();
}

void TVXGrid::Expand(int ARow) {
  if (ARow < ownFixedRows_ || ARow >= RowCount()) return;
  // Iterative: a chain of any depth opens without recursion. Each entry is
  // a row being expanded and the layer of its children.
  std::vector<std::pair<int, int>> open{{ARow, GetLayer(ARow) + 1}};
  SetMeta(ARow, kExpandStateCol, 1);
  int i = ARow + 1;
  while (!open.empty()) {
    const int childLayer = open.back().second;
    if (i >= RowCount()) break;
    const int layer = GetLayer(i);
    if (layer == childLayer) {
      rowHeights_.Set(i, DefaultRowHeight(), RowCount(), DefaultRowHeight());
      if (ExpandFoldMark(i) == 1) {
        SetMeta(i, kExpandStateCol, 1);
        open.emplace_back(i, layer + 1);
      }
      ++i;
    } else if (layer < childLayer) {
      open.pop_back();  // this row ends the innermost open subtree
    } else {
      ++i;  // deeper: decided by the child above it
    }
  }
  RowHeightsChanged();
  Invalidate();
}

void TVXGrid::ExpandMouseDown(int ACol, int ARow, int X, int) {
  if (ARow < ownFixedRows_ || ARow >= RowCount()) return;
  const int d = GetLayer(ARow) * kBoxColumn + CellRect(ACol, ARow).Left;
  if (!(d < X && X < d + kBoxColumn)) return;
  if (ARow + 1 < RowCount() && RowHeights(ARow + 1) > 0 && GetIsFilled(ARow) == 1) {
    Fold(ARow);
    ReIndexRowIndex();
    return;
  }
  bool canExpand = true;
  if (OnExpand) OnExpand(this, ACol, ARow, canExpand);
  if (!canExpand) return;
  Expand(ARow);
  ReIndexRowIndex();
}

void TVXGrid::DrawExpandFoldCell(const TRect& Rect, const std::string& Text, int Layer, int Mark, int Y) {
  const int x0 = Rect.Left + kBoxColumn * Layer;
  Canvas()->TextRect(Rect, x0 + kBoxColumn, Y, Text);
  if (Mark == 1 || Mark == 2) {
    if (gdi::Dc* dc = Canvas()->Handle()) DrawExpandFold(*dc, x0 + 10, (Rect.Top + Rect.Bottom) / 2, Mark == 1);
  }
  // Mark 0 (a leaf) draws the text alone; any other mark draws nothing more.
}

void TVXGrid::DrawExpandFold(gdi::Dc& DC, int X, int Y, bool Expanded) {
  const TPoint box[5] = {{X - 4, Y - 4}, {X + 4, Y - 4}, {X + 4, Y + 4}, {X - 4, Y + 4}, {X - 4, Y - 4}};
  {
    gdi::SelectGuard pen(DC, gdi::CreatePen(gdi::PS_SOLID, 1, clGray));
    DC.Polyline(box, 5);
  }
  gdi::SelectGuard pen(DC, gdi::CreatePen(gdi::PS_SOLID, 1, clBlack));
  DC.MoveToEx(X - 4, Y);
  DC.LineTo(X + 4, Y);
  if (!Expanded) {
    DC.MoveToEx(X, Y - 4);
    DC.LineTo(X, Y + 4);
  }
}

}  // namespace vcl
