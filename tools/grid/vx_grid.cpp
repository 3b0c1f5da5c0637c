#include "tools/grid/vx_grid.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/base/numbers.h"
#include "platform/base/text.h"
#include "platform/vcl/forms.h"
#include "tools/grid/vx_footer.h"
#include "tools/grid/vx_inplace_edit.h"
#include "tools/grid/vx_pager.h"
#include "tools/grid/vx_title_menu.h"

namespace vcl {

// ---------------------------------------------------------------- the columns' host

class TVXGrid::ColumnsHost : public TVXColumnsHost {
 public:
  explicit ColumnsHost(TVXGrid& g) : g_(g) {}
  void Invalidate() override { g_.Invalidate(); }
  int ColWidth(int ACol) const override { return g_.ColWidths(ACol); }
  void SetColWidth(int ACol, int Value) override { g_.SetColWidths(ACol, Value); }
  void SetTitleCell(int ACol, const std::string& Text) override { g_.SetCells(ACol, 0, Text); }
  void ReCalculate(int ACol, int ARow) override { g_.ReCalculate(ACol, ARow); }
  bool HasFooter() const override { return g_.HasFooter(); }
  bool AutoCal() const override { return g_.AutoCal(); }
  int DefaultColWidth() const override { return g_.DefaultColWidth(); }
  const TFont& Font() const override { return *g_.Font(); }
  int ColCount() const override { return g_.ColCount(); }
  void SetColCount(int Value) override { g_.SetColCount(Value); }
  TVXGrid* VXGrid() const override { return &g_; }

 private:
  TVXGrid& g_;
};

// ---------------------------------------------------------------- construction

namespace {
// The grids alive in the process (GUI thread): a grid that goes is taken out
// of every column that names it as its drop grid.
std::vector<TVXGrid*>& LiveGrids() {
  static std::vector<TVXGrid*> grids;
  return grids;
}
}  // namespace

TVXGrid::TVXGrid(TComponent* AOwner) : TKWStringGrid(AOwner) {
  SetDefaultDrawing(false);
  TKWStringGrid::SetRowCount(5);
  Font()->SetCharset(134);  // GB2312
  Font()->SetName("宋体");
  Font()->SetSize(9);
  host_ = std::make_unique<ColumnsHost>(*this);
  columns_ = std::make_unique<TVXColumns>(host_.get());
  rowFonts_ = std::make_unique<TRowFonts>(host_.get());
  SetDefaultRowHeight(18);
  SetFixedColor(0xB8D9E8);
  footerColor_ = FixedColor();
  warningColor_ = clBlack;
  ownFixedRows_ = 1;
  ownFixedCols_ = 1;
  // The constructor of the class library's grid reaches the overrides; here
  // the steps that create the columns run explicitly.
  SetColCount(5);
  SetOptions({goFixedVertLine, goFixedHorzLine, goVertLine, goRowSizing, goColSizing});
  fullFill_ = false;
  SetFullFill(true);
  allowSort_ = false;
  DoubleBuffered = true;
  expandFoldColIndex_ = -1;
  pager_ = new TvxPagerPanel(this);
  pager_->SetParent(this);
  pager_->SetShown(false);
  pager_->OnPageChange = [this](int PageNo) { OnGridPage(PageNo); };
  LiveGrids().push_back(this);
}

TVXGrid::~TVXGrid() {
  auto& grids = LiveGrids();
  grids.erase(std::remove(grids.begin(), grids.end(), this), grids.end());
  for (TVXGrid* g : grids)
    for (int c = 0; g->columns_ && c < g->columns_->Count(); ++c)
      if (TVXColumn* column = g->columns_->GetColumn(c); column->DropGrid() == this) column->SetDropGrid(nullptr);
  // The columns reach the grid while they go; they go first.
  columns_.reset();
  rowFonts_.reset();
}

TInplaceEdit* TVXGrid::CreateEditor() { return new TVXInplaceEdit(this); }

void TVXGrid::SetCurrentPopup(TCustomForm* Popup) {
  // The link stays when the record changes: the pop-up may hold this grid
  // through the same link.
  currentPopup_ = Popup;
  if (Popup) Popup->FreeNotification(this);
}

void TVXGrid::Notification(TComponent* AComponent, TOperation Operation) {
  TKWStringGrid::Notification(AComponent, Operation);
  if (Operation == opRemove && AComponent == currentPopup_) currentPopup_ = nullptr;
}

void TVXGrid::SetColour(TColor& Field, TColor Value) {
  if (Field == Value) return;
  Field = Value;
  Invalidate();
}

void TVXGrid::SetReadOnly(bool Value) {
  if (readOnly_ == Value) return;
  readOnly_ = Value;
  // A read-only grid shows no editor.
  if (readOnly_) HideEditor();
  Invalidate();
}

void TVXGrid::SetFullFill(bool Value) {
  fullFill_ = Value;
  if (Value) {
    TGridOptions o = Options();
    o >> goRangeSelect;
    SetOptions(o);
    SetCtl3D(false);
  }
  Invalidate();
}

void TVXGrid::SetExpandFoldColIndex(int Value) {
  expandFoldColIndex_ = Value >= 0 && Value < ColCount() ? Value : -1;
}

// ---------------------------------------------------------------- counts

void TVXGrid::SetFixedRows(int Value) {
  TKWStringGrid::SetFixedRows(Value);
  ownFixedRows_ = Value;
  footTotals_.Clear();
  if (AutoCal() && HasFooter()) {
    ReCalculate(-1, -1);
    Invalidate();
  }
}

void TVXGrid::SetFixedCols(int Value) {
  TCustomGrid::SetFixedCols(Value);
  ownFixedCols_ = Value;
}

void TVXGrid::SetColCount(int Value) {
  if (Value <= 0) throw sys::Exception(vx_texts::kColumnsCountTooSmall);
  if (columns_) {
    while (columns_->Count() < Value) columns_->AddColumn()->SetDefaultValue();
    columns_->BeginUpdate();
    while (columns_->Count() > Value) columns_->Delete(columns_->Count() - 1);
    columns_->EndUpdate();
  }
  TCustomGrid::SetColCount(Value);
  const int fixed = std::min(ownFixedCols_, Value - 1);
  if (TCustomGrid::FixedCols() != fixed) TCustomGrid::SetFixedCols(fixed);
  if (expandFoldColIndex_ >= Value) expandFoldColIndex_ = -1;
  footTotals_.KeepColumns(static_cast<std::size_t>(Value));
}

void TVXGrid::SetRowCount(int Value) {
  if (Value < 0) InvalidGridOp(grid_texts::kIndexOutOfRange);
  if (Value == 0) throw sys::Exception(vx_texts::kRowCountTooSmall);
  if (Value > ownFixedRows_) {
    TKWStringGrid::SetRowCount(Value);
    if (TCustomGrid::FixedRows() != ownFixedRows_) TKWStringGrid::SetFixedRows(ownFixedRows_);
  } else if (Value > RowCount()) {
    // Growing below the own fixed count: the rows first, so the fixed rows
    // in force always stay fewer than the rows.
    HideEdit();
    TKWStringGrid::SetRowCount(Value);
    if (TCustomGrid::FixedRows() != Value - 1) TKWStringGrid::SetFixedRows(Value - 1);
  } else {
    HideEdit();
    if (TCustomGrid::FixedRows() != Value - 1) TKWStringGrid::SetFixedRows(Value - 1);
    TKWStringGrid::SetRowCount(Value);
  }
}

// ---------------------------------------------------------------- editing permission

bool TVXGrid::CanEditShow() const {
  if (readOnly_) return false;
  const TGridOptions o = Options();
  if (o.Contains(goRowSelect) || !o.Contains(goEditing)) return false;
  if (Col() < ownFixedCols_) return false;
  const TVXColumn* c = ColumnOf(Col());
  return c && Row() >= ownFixedRows_ && Row() < RowCount() && c->EditType() != vxNone;
}

bool TVXGrid::ColumnEditable(bool& Known) {
  const TVXColumn* c = ColumnOf(Col());
  Known = c != nullptr;
  if (!c) {
    MessageBox(vx_texts::kResetColCount, vx_texts::kHint, MB_OK | MB_ICONWARNING);
    return false;
  }
  return c->EditType() != vxNone;
}

bool TVXGrid::CanEditAcceptKey(WideChar) {
  if (readOnly_) return false;
  bool known = false;
  return ColumnEditable(known);
}

bool TVXGrid::CanEditModify() {
  if (readOnly_) return false;
  bool known = false;
  if (!ColumnEditable(known)) return false;
  if (TInplaceEdit* e = InplaceEditor()) e->OnChange = ColumnOf(Col())->OnChange;
  return TKWStringGrid::CanEditModify();
}

bool TVXGrid::SelectCell(int ACol, int ARow) {
  const bool base = TKWStringGrid::SelectCell(ACol, ARow);
  Invalidate();
  if (ACol < ownFixedCols_ || ARow < ownFixedRows_) return false;
  return base;
}

void TVXGrid::TopLeftChanged() {
  TKWStringGrid::TopLeftChanged();
  // Merged titles span scrolled columns: their cells repaint together.
  const int last = std::min(ColCount() - 1, LeftCol() + VisibleColCount() + 1);
  const int lastTitle = std::min(RowCount() - 1, TCustomGrid::FixedRows());
  if (last >= LeftCol() && lastTitle >= 0) InvalidateGridRect({LeftCol(), 0, last, lastTitle});
  HideEdit();
}

void TVXGrid::ColumnMoved(int FromIndex, int ToIndex) {
  TKWStringGrid::ColumnMoved(FromIndex, ToIndex);
  // The column's settings (editor, filter, footer, fonts) follow its data.
  const int n = columns_->Count();
  if (FromIndex < n && ToIndex < n) columns_->Items(FromIndex)->SetIndex(ToIndex);
}

void TVXGrid::WMHScroll(int ScrollCode, int Pos) {
  TKWStringGrid::WMHScroll(ScrollCode, Pos);
  Invalidate();
}

void TVXGrid::WMVScroll(int ScrollCode, int Pos) {
  TKWStringGrid::WMVScroll(ScrollCode, Pos);
  Invalidate();
}

intptr_t TVXGrid::Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) {
  if (Msg == kWMListClick) {
    if (OnListClick) OnListClick(this);
    return 0;
  }
  return TKWStringGrid::Perform(Msg, WParam, LParam);
}

bool TVXGrid::HasHScroll() const {
  std::int64_t sum = 0;
  for (int c = 0; c < ColCount(); ++c) sum += ColWidths(c);
  return sum > ClientWidth() && (ScrollBars() == ssHorizontal || ScrollBars() == ssBoth);
}

// ---------------------------------------------------------------- pager

TAlign TVXGrid::PagerAlign() const { return pager_->ButtonAlign(); }

void TVXGrid::SetPagerAlign(TAlign Value) {
  pager_->SetButtonAlign(Value);
  Invalidate();
}

int TVXGrid::PageCount() const { return pager_->PageCount(); }
void TVXGrid::SetPageCount(int Value) { pager_->SetPageCount(Value); }

void TVXGrid::OnGridPage(int PageNo) {
  if (OnPage) OnPage(this, PageNo);
}

// ---------------------------------------------------------------- navigation

bool TVXGrid::ColumnShown(int ACol) const {
  if (ColWidths(ACol) <= 0) return false;
  const TVXColumn* c = ColumnOf(ACol);
  return !c || c->ColumnVisible();
}

int TVXGrid::NextShownCol(int From, int Step) const {
  for (int c = From; c >= ownFixedCols_ && c < ColCount(); c += Step)
    if (ColumnShown(c)) return c;
  return -1;
}

int TVXGrid::NextShownRow(int From, int Step) const {
  for (int r = From; r >= ownFixedRows_ && r < RowCount(); r += Step)
    if (RowShown(r)) return r;
  return -1;
}

void TVXGrid::MoveToNextShownCell() {
  // Right of Col in this row, then from the first data column in the shown
  // rows below.
  for (int r = Row(); r < RowCount(); ++r) {
    if (!RowShown(r)) continue;
    const int c = NextShownCol(r == Row() ? Col() + 1 : ownFixedCols_, 1);
    if (c >= 0) {
      SetCol(c);
      SetRow(r);
      return;
    }
  }
}

void TVXGrid::DefaultCharAction(WideChar Key, QKeyEvent* e, const BaseHandler& base) {
  if (!Options().Contains(goEditing) || (Key != 8 && Key < 32)) {
    TKWStringGrid::DefaultCharAction(Key, e, base);
    return;
  }
  ShowEditor();
  auto* editor = dynamic_cast<TVXInplaceEdit*>(InplaceEditor());
  if (!editor || !editor->Visible() || InplaceCol() < 0) return;
  // Typing on the grid replaces the cell's text, which the edit control let
  // go of with the focus.
  editor->SelectAll();
  editor->TypeChar(Key);
}

void TVXGrid::KeyDown(WORD& Key, TShiftState Shift) {
  switch (Key) {
    case VK_RETURN: MoveToNextShownCell(); break;
    case VK_LEFT:
    case VK_RIGHT: {
      const int c = NextShownCol(Col() + (Key == VK_LEFT ? -1 : 1), Key == VK_LEFT ? -1 : 1);
      if (c >= 0) {
        SetCol(c);
        Key = 0;
        return;
      }
      break;
    }
    case VK_UP:
    case VK_DOWN: {
      const int r = NextShownRow(Row() + (Key == VK_UP ? -1 : 1), Key == VK_UP ? -1 : 1);
      if (r >= 0) {
        SetRow(r);
        Key = 0;
        return;
      }
      break;
    }
    default: break;
  }
  TKWStringGrid::KeyDown(Key, Shift);
}

void TVXGrid::FocusCell(int ACol, int ARow, bool MoveAnchor) {
  // Moves of the base (pages, Home, End, Tab, the wheel) that land on a
  // hidden column or row go on to the next shown one, else back.
  if (ACol >= ownFixedCols_ && ACol < ColCount() && !ColumnShown(ACol)) {
    const int step = ACol < Col() ? -1 : 1;
    int c = NextShownCol(ACol, step);
    if (c < 0) c = NextShownCol(ACol, -step);
    if (c >= 0) ACol = c;
  }
  if (ARow >= ownFixedRows_ && ARow < RowCount() && !RowShown(ARow)) {
    const int step = ARow < Row() ? -1 : 1;
    int r = NextShownRow(ARow, step);
    if (r < 0) r = NextShownRow(ARow, -step);
    if (r >= 0) ARow = r;
  }
  TKWStringGrid::FocusCell(ACol, ARow, MoveAnchor);
}

// ---------------------------------------------------------------- mouse

TGridCoord TVXGrid::HitCell(int X, int Y, int RowLine, int Margin) const {
  const TGridCoord hit = HitAxes(X, Y, RowLine, Margin);
  if (hit.X < 0 || hit.Y < 0) return {-1, -1};
  return hit;
}

TGridCoord TVXGrid::HitAxes(int X, int Y, int RowLine, int Margin) const {
  TGridCoord hit{-1, -1};
  const int fixedCols = TCustomGrid::FixedCols(), fixedRows = TCustomGrid::FixedRows();
  int left = 0;
  for (int c = 0; c < fixedCols && hit.X < 0; ++c) {
    const int w = ColWidths(c);
    if (left <= X && X <= left + w) hit.X = c;
    left += w;
  }
  for (int c = LeftCol(), seen = 0; hit.X < 0 && c < ColCount() && seen <= VisibleColCount(); ++c) {
    const int w = ColWidths(c);
    if (w <= 0) continue;  // hidden: no pixel
    if (left + Margin <= X && X <= left + w - Margin) hit.X = c;
    left += w;
    ++seen;
  }
  int top = 0;
  for (int r = 0; r < fixedRows && hit.Y < 0; ++r) {
    const int h = RowHeights(r);
    if (top <= Y && Y <= top + h) hit.Y = r;
    top += h + RowLine;
  }
  for (int r = TopRow(), seen = 0; hit.Y < 0 && r < RowCount() && seen <= VisibleRowCount(); ++r) {
    const int h = RowHeights(r);
    if (h <= 0) continue;  // folded: no pixel
    if (top <= Y && Y < top + h) hit.Y = r;
    top += h + RowLine;
    ++seen;
  }
  return hit;
}

void TVXGrid::MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TKWStringGrid::MouseDown(Button, Shift, X, Y);
  if (Button != mbLeft || Shift.Contains(ssDouble)) return;
  const TGridCoord hit = HitCell(X, Y, GridLineWidth(), 0);
  // Only the tree column folds and expands: a press elsewhere in an
  // unfilled row is an ordinary press.
  if (hit.Y >= 0 && hit.Y < RowCount() && hit.X >= 0 && hit.X == expandFoldColIndex_)
    ExpandMouseDown(hit.X, hit.Y, X, Y);
  pager_->ShowLabel();
}

void TVXGrid::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) {
  TKWStringGrid::MouseUp(Button, Shift, X, Y);
}

void TVXGrid::TitleMenuClick(int X, int Y) {
  if (ownFixedRows_ <= 0) return;
  const TGridCoord hit = HitAxes(X, Y, 0, 0);
  if (hit.Y < 0 || hit.Y >= ownFixedRows_) return;
  ShowTitleMenu(*this, hit.X, ClientToScreen(TPoint{X, Y}));
}

bool TVXGrid::SortClick(int X, int Y) {
  int titles = 0, fixedWidth = 0;
  for (int r = 0; r < TCustomGrid::FixedRows(); ++r) titles += RowHeights(r);
  for (int c = 0; c < TCustomGrid::FixedCols(); ++c) fixedWidth += ColWidths(c);
  // Within the fixed rows or columns a double-click never reaches the base.
  const bool swallowed = Y <= titles || X <= fixedWidth;
  if (!allowSort_) return swallowed;
  const TGridCoord hit = HitCell(X, Y, 0, 5);
  if (hit.X < 0 || hit.Y < 0 || hit.Y >= ownFixedRows_) return swallowed;
  TVXColumn* column = ColumnOf(hit.X);
  if (!column || column->SortField().empty()) return swallowed;
  for (int c = 0; c < columns_->Count(); ++c)
    if (c != hit.X) columns_->GetColumn(c)->SetColSort(csNone);
  column->SetColSort(column->ColSort() == csAsc ? csDesc : csAsc);
  if (OnSort) OnSort(this, column);
  InvalidateCell(hit.X, hit.Y);
  return swallowed;
}

bool TVXGrid::HandleEvent(QEvent* e, const BaseHandler& base) {
  if (e->type() == QEvent::MouseButtonRelease) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::RightButton) {
      const QPoint p = m->position().toPoint();
      Protect(this, [&] { TitleMenuClick(p.x() - BorderInset(), p.y() - BorderInset()); });
    }
  }
  if (e->type() == QEvent::MouseButtonDblClick) {
    auto* m = static_cast<QMouseEvent*>(e);
    if (m->button() == Qt::LeftButton) {
      const QPoint p = m->position().toPoint();
      bool swallowed = false;
      Protect(this, [&] { swallowed = SortClick(p.x() - BorderInset(), p.y() - BorderInset()); });
      if (swallowed) return true;
    }
  }
  return TKWStringGrid::HandleEvent(e, base);
}

// ---------------------------------------------------------------- row texts

template <class F>
void TVXGrid::WithoutAutoCal(F&& body) {
  const bool autoCal = AutoCal();
  SetAutoCal(false);
  try {
    body();
  } catch (...) {
    SetAutoCal(autoCal);
    throw;
  }
  SetAutoCal(autoCal);
}

namespace {

// Gives Field(index, text) each of Text's fields separated by tabs, at most
// Limit of them. The piece after the last tab is a field when KeepLast is
// set or when it is not empty.
template <class F>
void ForEachField(std::string_view Text, bool KeepLast, std::size_t Limit, F&& Field) {
  // Pointers rather than find and substr: rows are split by the hundred
  // thousand, and the views' range checks cost as much as the search.
  const char* start = Text.data();
  const char* const end = start + Text.size();
  std::size_t index = 0;
  for (; index < Limit; ++index) {
    // (No search of an empty rest: memchr takes no null pointer.)
    const auto* tab =
        start == end ? nullptr : static_cast<const char*>(std::memchr(start, '\t', static_cast<std::size_t>(end - start)));
    if (!tab) break;
    Field(index, std::string_view(start, static_cast<std::size_t>(tab - start)));
    start = tab + 1;
  }
  if (index < Limit && (KeepLast || start < end))
    Field(index, std::string_view(start, static_cast<std::size_t>(end - start)));
}

// Stores Text's fields into Row's cells as ForEachField(Text, KeepLast,
// Limit, Store) with Store(index, field) calling Row.StoreText; returns how
// many fields were stored. Rows are loaded by the hundred thousand, with
// short fields: where 16 bytes can be read, a field's tab is found among
// them at once and a short field goes into its cell with one copy of them.
std::size_t StoreRowFields(TKWDataRow& Row, std::string_view Text, bool KeepLast, std::size_t Limit) {
  const char* p = Text.data();
  const char* const end = p + Text.size();
  std::size_t index = 0;
#if defined(__SSE2__)
  const __m128i tabs = _mm_set1_epi8('\t');
  TKWDataRow::ShortCells cells = Row.MadeCells();
  for (; index < Limit && end - p >= 16; ++index) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const auto found = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, tabs)));
    const char* tab = found ? p + std::countr_zero(found)
                            : static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
    if (!tab) break;  // the last piece: as ForEachField takes it
    const auto size = static_cast<std::size_t>(tab - p);
    if (size == 0 || size > TKWCellText::kInline || !cells.AssignShortChunk(index, p, size)) {
      Row.StoreText(static_cast<int>(index), std::string_view(p, size));
      cells = Row.MadeCells();  // the store may have made more
    }
    p = tab + 1;
  }
#endif
  const std::size_t first = index;
  ForEachField(std::string_view(p, static_cast<std::size_t>(end - p)), KeepLast, Limit - first,
               [&](std::size_t i, std::string_view field) {
                 Row.StoreText(static_cast<int>(first + i), field);
                 index = first + i + 1;
               });
  return index;
}

}  // namespace

std::vector<std::string_view> TVXGrid::SplitFields(std::string_view Text, bool KeepLast) {
  std::vector<std::string_view> fields;
  fields.reserve(static_cast<std::size_t>(std::count(Text.begin(), Text.end(), '\t')) + 1);
  ForEachField(Text, KeepLast, fields.max_size(), [&](std::size_t, std::string_view f) { fields.push_back(f); });
  return fields;
}

void TVXGrid::StoreFields(int ARow, std::string_view Text, bool KeepLast, TRowRepaint Repaint) {
  // The row repaints once, not cell by cell.
  const bool updating = updating_;
  updating_ = true;
  try {
    // While totals follow every write, a write may run the footer's handler,
    // which may change the rows: each cell then looks its row up anew.
    TKWDataRow* row = AutoCal() && HasFooter() ? nullptr : &EnsureDataRow(ARow);
    const auto limit = static_cast<std::size_t>(std::max(ColCount(), 0));
    if (row && !row->HasExtras() && StoresOnlyIntoRow(ARow)) {
      // The common case, rows loaded by the hundred thousand: no object to
      // drop (a store adds none), nothing to repaint or tell the editor, so
      // each cell is stored and only a kept total told.
      DataTouched();
      const std::size_t stored = StoreRowFields(*row, Text, KeepLast, limit);
      // A total reads its cell alone, so it may be told after the others'
      // stores; a row no total has read yet (appended) tells none.
      const std::size_t kept =
          ARow >= ownFixedRows_ && footTotals_.HasRead(static_cast<std::size_t>(ARow - ownFixedRows_))
              ? std::min(stored, footTotals_.KeptColumns())
              : 0;
      for (std::size_t c = 0; c < kept; ++c) KeptCellChanged(static_cast<int>(c), ARow);
    } else {
      ForEachField(Text, KeepLast, limit, [&](std::size_t index, std::string_view field) {
        const int c = static_cast<int>(index);
        if (row) {
          StoreCellTextReporting(*row, c, ARow, field, [this](int C, int R) { CellChanged(C, R); });
          if (row->Object(c)) SetObjects(c, ARow, nullptr);
        } else {
          StoreCellText(c, ARow, field);
          if (Objects(c, ARow)) SetObjects(c, ARow, nullptr);
        }
      });
    }
  } catch (...) {
    updating_ = updating;
    throw;
  }
  updating_ = updating;
  if (!updating_ && Repaint == TRowRepaint::Row) InvalidateRow(ARow);
}

void TVXGrid::MarkFilled(int ARow) {
  TKWDataRow& row = EnsureDataRow(ARow);
  row.StoreFarText(kFilledFlagCol, "1");
  row.StoreFarText(kRowStateCol, "0");
}

void TVXGrid::AddItem(const std::string& Text, int Index) {
  // Checked first, so a bad index changes nothing.
  if (Index < -1 || Index > RowCount()) throw sys::Exception(vx_texts::kIndexOverflow);
  if (Index >= 0 && Index < ownFixedRows_) Index = std::min(ownFixedRows_, RowCount());
  WithoutAutoCal([&] {
    const int last = RowCount();
    // A new row count repaints the whole grid, the new row's cells with it.
    SetRowCount(last + 1);
    if (Index == -1)
      Index = last;
    else
      MoveRow(last, Index);
    StoreFields(Index, Text, false, TRowRepaint::ByCaller);
    MarkFilled(Index);
  });
}

void TVXGrid::ChangeItem(const std::string& Text, int Index) {
  if (Index < 0 || Index >= RowCount()) throw sys::Exception(vx_texts::kIndexOverflow);
  WithoutAutoCal([&] {
    StoreFields(Index, Text, true);
    if (Index >= TCustomGrid::FixedRows()) SetRow(Index);
  });
}

void TVXGrid::RemoveItem(int Index) {
  if (Index < 0 || Index >= RowCount()) throw sys::Exception(vx_texts::kIndexOverflow);
  if (RowCount() <= 1) throw sys::Exception(vx_texts::kRowCountTooSmall);
  Rows(Index).Clear();
  DeleteRow(Index);
  const int row = std::min(Index, RowCount() - 1);
  // The base's current cell is never a title row.
  if (row >= TCustomGrid::FixedRows()) SetRow(row);
}

std::string TVXGrid::GetRowString(int ARow) const {
  if (ARow < 0 || ARow >= RowCount()) return {};
  std::string s;
  for (int c = 0; c < ColCount(); ++c) {
    s += Cells(c, ARow);
    s += '\t';
  }
  return s;
}

void TVXGrid::SetRowString(int ARow, const std::string& Text) {
  if (ARow < 0 || ARow >= RowCount()) return;
  StoreFields(ARow, Text, false);
  MarkFilled(ARow);
}

std::string TVXGrid::GetCellText(const std::string& ColName, int ARow) const {
  const int c = columns_->GetColIndex(ColName);
  return c < 0 ? std::string() : Cells(c, ARow);
}

void TVXGrid::SetCellText(const std::string& ColName, int ARow, const std::string& Value) {
  const int c = columns_->GetColIndex(ColName);
  if (c >= 0) SetCells(c, ARow, Value);
}

int TVXGrid::LocateGrid(int ACol, const std::string& Value) {
  if (ACol < 0 || ACol >= ColCount()) throw sys::Exception(vx_texts::kColIndexOverflow);
  const int r = FindText(ACol, Value, true);
  if (r >= TCustomGrid::FixedRows()) SetRow(r);
  return r;
}

int TVXGrid::LocateGrid(const std::string& Cols, const std::string& Values) {
  std::vector<int> cols;
  for (std::string_view c : SplitFields(Cols, false)) cols.push_back(sys::StrToInt(c));
  std::vector<std::string_view> values = SplitFields(Values, true);
  if (!values.empty() && values.back().empty()) values.pop_back();
  if (static_cast<int>(cols.size()) > ColCount() || static_cast<int>(values.size()) > ColCount())
    throw sys::Exception(vx_texts::kColIndexOverflow);
  for (int c : cols)
    if (c < 0 || c >= ColCount()) throw sys::Exception(vx_texts::kColIndexOverflow);
  auto colOf = [&](std::size_t i) { return i < cols.size() ? cols[i] : 0; };
  // Candidates come from the first value's column search; the other columns
  // are compared on those rows only.
  for (int r = 0; r < RowCount(); ++r) {
    if (!values.empty() && (r = FindText(colOf(0), values[0], false, r)) < 0) break;
    bool all = true;
    for (std::size_t i = 1; all && i < values.size(); ++i) all = CellView(colOf(i), r) == values[i];
    if (all) {
      if (r >= TCustomGrid::FixedRows()) SetRow(r);
      return r;
    }
  }
  return -1;
}

void TVXGrid::CopyCols(int Source, int Dest) {
  if (Source < 0 || Dest < 0 || Source >= ColCount() || Dest >= ColCount())
    throw sys::Exception(vx_texts::kColIndexOverflow);
  Cols(Dest).Assign(Cols(Source));
}

std::string_view TVXGrid::CellView(int ACol, int ARow) const {
  const TKWDataRow* row = DataRow(ARow);
  return row ? row->Text(ACol) : std::string_view();
}

// ---------------------------------------------------------------- footer

void TVXGrid::DataChanged(int ACol, int FromRow) {
  if (ACol >= 0)
    CellChanged(ACol, FromRow);
  else  // rows came, went or moved: read again from there
    footTotals_.RowsChanged(static_cast<std::size_t>(std::max(0, FromRow - ownFixedRows_)));
}

double TVXGrid::FootValue(int ACol, int ARow) const {
  // A cell without an item reads empty, and so 0.
  return FootValueIn(DataRow(ARow), ACol);
}

double TVXGrid::FootValueOfText(const TKWDataRow* Row, int ACol) {
  if (!Row) return 0.0;
  double value;
  const std::string_view text = Row->Text(ACol);
  return ReadPlainFootNumber(text, value) ? value : ReadFootNumber(text).value_or(0.0);
}

double TVXGrid::CalcauteFootSum(int ACol, TCalculateType Kind) {
  const int rows = RowCount() - ownFixedRows_;
  switch (Kind) {
    case ctCount: return rows > 0 ? rows : 0;
    case ctSum:
    case ctAvg: break;
    default: return 0;
  }
  if (rows <= 0 || ACol < 0 || ACol >= ColCount()) return 0;
  // A recalculation of every column has just brought the summed ones up to date.
  const auto current = footTotals_.CurrentSum(ACol, static_cast<std::size_t>(rows));
  const double sum = current ? *current
                             : footTotals_.Sum(ACol, static_cast<std::size_t>(rows), [this](int c, std::size_t r) {
                                 return FootValue(c, ownFixedRows_ + static_cast<int>(r));
                               });
  return SummedFigure(Kind, sum, rows);
}

bool TVXGrid::ReCalculateAppendedRow(bool& Repaint) {
  FindComputedColumns(computedColumns_);
  const int rows = RowCount() - ownFixedRows_;
  if (rows <= 0) return false;
  const TKWDataRow* row = DataRow(RowCount() - 1);
  // CalcauteFootSum's figures, each summed column's sum brought up by the
  // one row. Columns done before one that is not as loading leaves it stay
  // done: they hold every row, and the full recalculation finds them so.
  for (const TComputedColumns::Entry& e : computedColumns_.computed) {
    double value = 0;
    if (e.kind == ctCount) {
      value = rows;
    } else if (e.kind == ctSum || e.kind == ctAvg) {
      const std::optional<double> sum =
          footTotals_.AppendRow(e.col, static_cast<std::size_t>(rows), [&] { return FootValueIn(row, e.col); });
      if (!sum) return false;
      value = SummedFigure(e.kind, *sum, rows);
    }
    if (e.column->SetFootTotal(value, e.column->DigLen(), false)) Repaint = true;
  }
  return true;
}

void TVXGrid::FindComputedColumns(TComputedColumns& Lists) const {
  auto holds = [&] {
    if (Lists.stamp != TVXColumn::CalTypesStamp() || Lists.colCount != ColCount() ||
        Lists.columnCount != columns_->Count())
      return false;
    for (const TComputedColumns::Entry& e : Lists.computed)
      if (ColumnOf(e.col) != e.column || e.column->CalType() != e.kind) return false;
    return true;
  };
  if (holds()) return;
  Lists.computed.clear();
  Lists.summed.clear();
  for (int c = 0; c < ColCount(); ++c) {
    TVXColumn* column = ColumnOf(c);
    if (!column || column->CalType() == ctNone) continue;
    Lists.computed.push_back({c, column, column->CalType()});
    if (column->CalType() == ctSum || column->CalType() == ctAvg) Lists.summed.push_back(c);
  }
  Lists.stamp = TVXColumn::CalTypesStamp();
  Lists.colCount = ColCount();
  Lists.columnCount = columns_->Count();
}

void TVXGrid::ReCalculate(int ACol, int ARow) {
  if (ComponentState().Contains(csLoading)) return;
  // Totals without a handler repaint the footer once, at the end.
  bool repaint = false;
  auto one = [&](int c, TVXColumn* column) {
    const double value = CalcauteFootSum(c, column->CalType());
    if (OnFormatFootText) {
      std::string text = FormatFootTotal(value, column->DigLen());
      OnFormatFootText(c, ARow, value, text);
      column->SetFootText(text);
    } else if (column->SetFootTotal(value, column->DigLen(), false)) {
      repaint = true;
    }
  };
  if (ACol == -1 && ARow == -1 && !OnFormatFootText && ReCalculateAppendedRow(repaint)) {
    // A grid loading rows: the new row's values added, nothing walked.
  } else if (ACol == -1 && ARow == -1) {
    // The summed columns add up together, then each footer reads its sum.
    // Taken from the kept lists and given back, so that a nested call (from
    // a handler) works on lists of its own.
    TComputedColumns lists = std::move(computedColumns_);
    computedColumns_.colCount = -1;
    FindComputedColumns(lists);
    if (RowCount() > ownFixedRows_)
      footTotals_.Bring(lists.summed, static_cast<std::size_t>(RowCount() - ownFixedRows_),
                        [this](int c, std::size_t r) { return FootValue(c, ownFixedRows_ + static_cast<int>(r)); });
    if (!OnFormatFootText) {
      for (const TComputedColumns::Entry& e : lists.computed) one(e.col, e.column);
    } else {
      // The handler may change the columns: each is looked up as it comes.
      for (int c = 0; c < ColCount(); ++c)
        if (TVXColumn* column = ColumnOf(c); column && column->CalType() != ctNone) one(c, column);
    }
    computedColumns_ = std::move(lists);
  } else if (ACol >= 0 && ACol < ColCount()) {
    if (TVXColumn* column = ColumnOf(ACol); column && column->CalType() != ctNone) one(ACol, column);
  }
  if (HasFooter() && (repaint || !AutoCal())) InvalidateShown();
}

}  // namespace vcl
