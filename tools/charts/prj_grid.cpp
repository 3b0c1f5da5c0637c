/*
 * A grid that lists a project's visible outline beside a Gantt chart: row 0 is the header, and row
 * r shows the node at index r-1 of the project's ExpandFoldIterator. TGridPrjDataChangeLink
 * listens to project changes and re-initialises the grid, holding back while an update scope is
 * open. While a chart is bound, Init takes the row pitch, header height and fixed colour from it,
 * and the two views keep their top rows in step through TopLeftChanged and GanttTopTaskChanged.
 * Mouse input is routed by dragMode_: 0 for plain clicks, 1 for dragging a task to a new place, 2
 * for extending a range selection. Paint caches fonts and the selected rows for one pass only.
 */
#include "tools/charts/prj_grid.h"

#include <algorithm>

#include "platform/base/debug_output.h"
#include "tools/charts/link_draw.h"
#include "tools/charts/move_task_dlg.h"
#include "platform/vcl/forms.h"
#include "tools/charts/task_columns.h"
#include "tools/model/project.h"

namespace KWPrjStruct {

using vcl::TGridDrawState;
using GRect = gdi::TRect;

namespace {

// Colours of the column lines below the header and of the separators inside it, both drawn by
// DrawOutGridCell.
constexpr vcl::TColor kColumnLine = 0xC8D0D4;
constexpr vcl::TColor kHeaderSeparator = 0xC0C0C0;

// Draws a one-pixel solid line. The pen is held by a SelectGuard only for the duration of the
// call.
void Line(gdi::Dc& dc, vcl::TColor color, int x1, int y1, int x2, int y2) {
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(color)));
  dc.MoveToEx(x1, y1);
  dc.LineTo(x2, y2);
}

}  // namespace

// ---------------------------------------------------------------- change link

TGridPrjDataChangeLink::TGridPrjDataChangeLink(TPrjGrid* grid, TVXProject* project)
    : TVXPrjDataChangeLink(project), grid_(grid) {}

// Rebuilds the rows only outside an update scope (depth_ <= 0) and only when the grid is visible.
// Inside a scope, EndUpdate rebuilds them once at the end.
void TGridPrjDataChangeLink::AfterTaskDelete() {
  if (depth_ <= 0 && grid_->Visible()) grid_->Init();
}

// Additions rebuild the rows only when the project asks for edit status, and only outside an
// update scope.
void TGridPrjDataChangeLink::AfterTaskAdd(TVXPrjObject*) {
  if (depth_ <= 0 && Project && Project->NeedEditStatus) grid_->Init();
}

// Closes one update scope. The rows are rebuilt when the count drops to zero or below, so nested
// scopes lead to one Init.
void TGridPrjDataChangeLink::EndUpdate() {
  --depth_;
  if (depth_ <= 0) grid_->Init();
}

// First aligns the grid's top row with the chart's top task, then scrolls just enough to show the
// new node. The node shows in row VisibleIndex + 1. Example with TopRow 5: index 2 lies above the
// top, so the top row becomes 3. With 10 visible rows, index 14 is below them (10 + 5 - 2 = 13 <
// 14), so the top row becomes 14 - 10 + 2 = 6.
void TGridPrjDataChangeLink::SetSelect(TVXPrjObject* newNode, TVXPrjObject*) {
  grid_->FollowChartTop();
  const int visible = grid_->VisibleRowCount();
  // Scrolling is skipped when every row already fits, or when the node is folded away
  // (VisibleIndex < 0).
  if (newNode && visible < grid_->RowCount() && newNode->VisibleIndex >= 0) {
    const int index = newNode->VisibleIndex;
    // Row index 0 included: the first task scrolls into view as well.
    if (index < grid_->TopRow() - 1)
      grid_->SetTopRow(index + 1);
    else if (visible + grid_->TopRow() - 2 < index)
      grid_->SetTopRow(index - visible + 2);
  }
  // The header row stays fixed. Repainting waits until no update scope is open.
  grid_->SetFixedRows(1);
  if (depth_ <= 0) grid_->InvalidateClientArea();
}

// ---------------------------------------------------------------- construction

TPrjGrid::TPrjGrid(vcl::TComponent* AOwner) : vcl::TCustomGrid(AOwner) {
  // No drag is in progress.
  dragMode_ = 0;
  InitCols();
  SetGridLineWidth(1);
  SetScrollBars(vcl::ssHorizontal);
  SetFixedColor(0xB8D9E8);
  SetCtl3D(false);
  // One header row and one body row until Init sizes the grid from a project.
  SetRowCount(2);
  SetColCount(6);
  SetFixedCols(1);
  SetFixedRows(0);
  // With default drawing off, DrawCell paints every cell itself.
  SetDefaultDrawing(false);
  DoubleBuffered = true;
  // The grid draws its own lines.
  vcl::TGridOptions o = Options();
  o >> vcl::goFixedVertLine >> vcl::goFixedHorzLine >> vcl::goVertLine >> vcl::goHorzLine;
  SetOptions(o);
  // Both rows start at 32 pixels. Init replaces these heights with the chart's calendar height and
  // row pitch once a chart is bound.
  SetRowHeights(0, 32);
  SetRowHeights(1, 32);
  SetColWidths(0, 50);
  SetColWidths(1, 150);
}

// The change link is released before the chart's callbacks are cleared, so neither of them can
// reach the grid once it is being destroyed.
TPrjGrid::~TPrjGrid() {
  link_.reset();
  Unhook();
}

// columnMap_ starts as the identity over kColumnMapSize entries, and then five of its entries are
// replaced with other column numbers.
void TPrjGrid::InitCols() {
  for (int i = 0; i < kColumnMapSize; ++i) columnMap_[static_cast<std::size_t>(i)] = i;
  columnMap_[2] = 31;
  columnMap_[4] = 35;
  columnMap_[5] = 4;
  columnMap_[6] = 5;
  columnMap_[7] = 34;
}

// Clears the four callbacks this grid installed on the chart and forgets the chart. Without a
// bound chart it does nothing.
void TPrjGrid::Unhook() {
  if (!gantt_) return;
  gantt_->OnTopTaskChanged = nullptr;
  gantt_->BindGrid = nullptr;
  gantt_->OnGridInit = nullptr;
  gantt_->OnGridUnbind = nullptr;
  gantt_ = nullptr;
}

// Keeps a single link and points it at the given project, creating the link on first use.
void TPrjGrid::BindLink(TVXProject* project) {
  if (link_)
    link_->SetProject(project);
  else
    link_ = std::make_unique<TGridPrjDataChangeLink>(this, project);
}

// A bound chart's project takes precedence over ownProject_.
TVXProject* TPrjGrid::GetProject() const { return gantt_ ? gantt_->GetProject() : ownProject_; }

// The own project is stored even while a chart is bound. GetProject still returns the chart's
// project, so the link follows the chart until SetGantt(nullptr). Init returns at once without a
// chart.
void TPrjGrid::SetProject(TVXProject* project) {
  ownProject_ = project;
  dragMode_ = 0;
  BindLink(GetProject());
  Init();
}

// Unhooking comes first, so the old chart keeps no callbacks into this grid. The grid is
// initialised before its own callbacks are installed on the new chart.
void TPrjGrid::SetGantt(TVXGantt* gantt) {
  Unhook();
  gantt_ = gantt;
  BindLink(GetProject());
  if (!gantt_) {
    // Back to the own project, in the layout it has.
    InvalidateClientArea();
    return;
  }
  Init();
  gantt_->OnTopTaskChanged = [this](TVXProject* p, TVXPrjObject* n, TVXPrjObject* o) { GanttTopTaskChanged(p, n, o); };
  gantt_->BindGrid = this;
  gantt_->OnGridInit = [this] { Init(); };
  // The chart is going: the grid lets go of it and shows its own project.
  gantt_->OnGridUnbind = [this] { SetGantt(nullptr); };
}

// Number of rows currently shown in the outline, which is 0 without a project.
int TPrjGrid::OutlineCount() const {
  TVXProject* p = GetProject();
  return p ? p->ExpandFoldIterator.Count() : 0;
}

// Maps a grid row to its node: row 3 gives iterator index 2. The header row 0, rows past the
// outline and a missing project give nullptr.
TVXPrjObject* TPrjGrid::NodeAt(int row) const {
  TVXProject* p = GetProject();
  if (!p || row < 1 || row > OutlineCount()) return nullptr;
  return p->ExpandFoldIterator[row - 1];
}

// Returns at once without a chart. A standalone grid keeps its layout and is only repainted.
void TPrjGrid::Init() {
  if (!gantt_) return;
  TVXProject* p = GetProject();
  // Every row takes the chart's pitch, the constructor's 32-pixel first row
  // too, so the rows line up with the chart's also when the heights agree.
  const int rh = gantt_->RowHeight();
  if (DefaultRowHeight() != rh || RowHeights(1) != rh) SetDefaultRowHeight(rh);
  SetRowHeights(0, gantt_->CalendarHeight());
  // The header plus one spare empty row: 10 visible nodes give 12 rows, and no project gives 2.
  SetRowCount(p ? OutlineCount() + 2 : 2);
  SetColCount(8);
  // Moves the grid's selection to the primary selected node's row, keeping the current column.
  if (p && p->Selected && p->Selected->VisibleIndex >= 0) {
    const int row = p->Selected->VisibleIndex + 1;
    SetSelection({Col(), row, Col(), row});
  }
  SetFixedRows(1);
  SetFixedCols(1);
  SetFixedColor(gantt_->GetCalendarBkColor());
  // Installed again here, in case the handler on the chart was replaced after SetGantt.
  gantt_->OnTopTaskChanged = [this](TVXProject* pr, TVXPrjObject* n, TVXPrjObject* o) { GanttTopTaskChanged(pr, n, o); };
  // Restores the remembered column when it lies inside the grid. Whole-row mode (0) puts the
  // current cell on column 1. Any other value leaves the column as it is.
  if (selectedColumn_ > 0 && selectedColumn_ < ColCount())
    SetCol(selectedColumn_);
  else if (selectedColumn_ == 0)
    SetCol(1);
  InvalidateClientArea();
  // The chart is refreshed after the grid has taken its row pitch.
  gantt_->Refresh();
}

// ---------------------------------------------------------------- properties

void TPrjGrid::SetEvenGridColor(vcl::TColor c) {
  // Every colour setter repaints so the change shows at once.
  evenGridColor_ = c;
  InvalidateClientArea();
}

void TPrjGrid::SetOddGridColor(vcl::TColor c) {
  oddGridColor_ = c;
  InvalidateClientArea();
}

void TPrjGrid::SetSelectColor(vcl::TColor c) {
  selectColor_ = c;
  InvalidateClientArea();
}

// ---------------------------------------------------------------- selection

bool TPrjGrid::CellIsSelected(int col, int row) const {
  // The primary selected node's row is highlighted whole in row mode (selectedColumn_ 0),
  // otherwise only in that column. Other selected nodes highlight whole rows. During Paint, lookup
  // is a binary search of the sorted cache. Outside it, the Selection list is scanned.
  TVXProject* p = GetProject();
  if (!p || !p->Selected) return false;
  if (row == p->Selected->VisibleIndex + 1) return selectedColumn_ == 0 || selectedColumn_ == col;
  if (painting_) return std::binary_search(selectedRows_.begin(), selectedRows_.end(), row);
  for (int i = 0; i < p->Selection.Count(); ++i) {
    TVXPrjObject* n = p->Selection[i];
    if (n && n != p->Selected && n->VisibleIndex + 1 == row) return true;
  }
  return false;
}

// Three cases. A row without a node clears the selection. The node that is already primary resets
// the multi-selection to itself alone. A new node becomes primary, and the chart scrolls so its
// start date appears 1 day in from the left edge when ScaleType <= 1, otherwise 3 days in.
void TPrjGrid::SetSelectWithRow(int row) {
  TVXProject* p = GetProject();
  if (!p) return;
  TVXPrjObject* node = NodeAt(row);
  if (!node) {
    p->SetSelected(nullptr);
  } else if (node == p->Selected) {
    p->Selection.Clear();
    p->Selection.Add(node);
  } else {
    p->SetSelected(node);
    if (gantt_) {
      const int days = gantt_->GetCalendar()->ScaleType <= 1 ? 1 : 3;
      gantt_->SetLeftDay(node->StartDate - days);
    }
  }
  InvalidateClientArea();
}

// During a press, the modifiers are those MouseDown captured; otherwise they come from the live
// keyboard, where a negative GetKeyState means the key is down. With Ctrl or Shift held, the cell
// move is refused, leaving multi-selection to IndexPress.
bool TPrjGrid::SelectCell(int ACol, int ARow) {
  const bool ctrl = inPress_ ? pressShift_.Contains(vcl::ssCtrl) : vcl::GetKeyState(vcl::VK_CONTROL) < 0;
  const bool shift = inPress_ ? pressShift_.Contains(vcl::ssShift) : vcl::GetKeyState(vcl::VK_SHIFT) < 0;
  if (ctrl || shift) return false;
  if (!CellIsSelected(ACol, ARow)) {
    // In column mode the remembered column follows the new cell; row mode stays row mode.
    if (selectedColumn_ != 0) selectedColumn_ = ACol;
    SetSelectWithRow(ARow);
  }
  return vcl::TCustomGrid::SelectCell(ACol, ARow);
}

// ---------------------------------------------------------------- scrolling in step

void TPrjGrid::FollowChartTop() {
  if (!gantt_) return;
  // Moves the grid's top row to the row of the chart's top task, if that task is visible.
  if (TVXPrjObject* top = gantt_->GetTopTask(); top && top->VisibleIndex >= 0) SetTopRow(top->VisibleIndex + 1);
}

// After the base grid scrolls, the chart is told the new top task. This happens only when the top
// row holds a node.
void TPrjGrid::TopLeftChanged() {
  vcl::TCustomGrid::TopLeftChanged();
  const int t = TopRow();
  if (gantt_ && t >= 1 && t <= OutlineCount()) gantt_->SetTopTask(NodeAt(t));
}

void TPrjGrid::GanttTopTaskChanged(TVXProject*, TVXPrjObject* newTop, TVXPrjObject*) {
  // Keeps the grid's top row on the chart's new top task.
  if (newTop && newTop->VisibleIndex >= 0) SetTopRow(newTop->VisibleIndex + 1);
}

// ---------------------------------------------------------------- painting

gdi::HFONT TPrjGrid::CreateFontByTFont(const vcl::TFont& font, int kind) {
  // Builds a LOGFONT from the TFont: kind 2 is bold (weight 700), kind 1 is underlined, and
  // anything else is regular. Italic, strike-out, charset, face and pitch are copied over.
  gdi::LogFont lf;
  lf.lfHeight = font.Height();
  lf.lfWidth = 0;
  lf.lfWeight = kind == 2 ? 700 : 400;
  lf.lfItalic = (font.Style() & vcl::fsItalic) ? 1 : 0;
  lf.lfStrikeOut = (font.Style() & vcl::fsStrikeOut) ? 1 : 0;
  lf.lfUnderline = kind == 1 ? 1 : 0;
  lf.lfCharSet = static_cast<std::uint8_t>(font.Charset());
  lf.lfFaceName = font.Name();
  switch (font.Pitch()) {
    case vcl::fpVariable: lf.lfPitchAndFamily = gdi::VARIABLE_PITCH; break;
    case vcl::fpFixed: lf.lfPitchAndFamily = gdi::FIXED_PITCH; break;
    default: lf.lfPitchAndFamily = gdi::DEFAULT_PITCH; break;
  }
  return gdi::CreateFontIndirect(lf);
}

gdi::HFONT TPrjGrid::FontFor(int kind) {
  // Kinds other than 1 and 2 fall back to 0, so a VitalLevel of 5 draws in the regular font.
  // Outside Paint each call creates a new font. During Paint one font per kind is cached in
  // paintFonts_, and the cache is emptied when Paint ends.
  const int k = (kind == 1 || kind == 2) ? kind : 0;
  if (!painting_) return CreateFontByTFont(*Font(), k);
  auto& f = paintFonts_[static_cast<std::size_t>(k)];
  if (!f) f = CreateFontByTFont(*Font(), k);
  return f;
}

void TPrjGrid::DrawName(gdi::Dc& dc, GRect rect, const std::string& text, int layer, int signKind) {
  // The indent is 20 pixels per layer, and the sign is centred 10 pixels left of where the text
  // starts. Layer 2 example: the sign is at Left + 30 and the text at Left + 40. signKind 1 draws
  // the folded sign and 2 the expanded one. Any other non-zero kind throws.
  const int indent = 20 * layer;
  if (signKind == 1 || signKind == 2)
    DrawExpandFoldSign(dc, rect.Left + indent - 10, (rect.Top + rect.Bottom) / 2, signKind == 1);
  else if (signKind != 0)
    throw sys::Exception("TPrjGrid::DrawName逻辑错误");
  GRect r{rect.Left + indent, rect.Top, rect.Right, rect.Bottom};
  dc.DrawText(text, r, gdi::DT_SINGLELINE | gdi::DT_VCENTER);
}

void TPrjGrid::DrawACell(gdi::Dc& dc, int col, int row, GRect rect, TGridDrawState, bool print) {
  // When printing, each cell is a white framed rectangle. Body rows start one pixel up and every
  // cell one pixel left, so neighbouring frames share their borders.
  if (print) {
    gdi::SelectGuard brush(dc, gdi::GetStockObject(gdi::WHITE_BRUSH));
    dc.Rectangle(rect.Left - 1, row >= 1 ? rect.Top - 1 : rect.Top, rect.Right, rect.Bottom);
  } else {
    // Odd rows take evenGridColor_ (row 1 is the first task), even rows take oddGridColor_.
    // Selection overrides the stripe, and the header colour overrides both.
    vcl::TColor c = (row % 2 == 1) ? evenGridColor_ : oddGridColor_;
    if (CellIsSelected(col, row)) c = selectColor_;
    if (row == 0) c = FixedColor();
    dc.FillRect(rect, gdi::CreateSolidBrush(gdi::ColorToRGB(c)));
  }
  dc.SetBkMode(gdi::TRANSPARENT);
  dc.SetTextColor(gdi::ColorToRGB(Font()->Color()));
  // The text is inset one pixel from each side edge.
  GRect text{rect.Left + 1, rect.Top, rect.Right - 1, rect.Bottom};
  const TTaskShowCol column(ColumnId(col));
  // The header shows the column title in the regular font.
  if (row == 0) {
    gdi::SelectGuard font(dc, FontFor(0));
    dc.DrawText(column.GetTitle(), text, static_cast<unsigned>(column.GetTitleFormat()));
    return;
  }
  TVXPrjObject* node = NodeAt(row);
  if (!node) return;
  // The font weight and underline follow the node's VitalLevel, as mapped by FontFor.
  gdi::SelectGuard font(dc, FontFor(node->VitalLevel));
  const std::string data = column.GetData(*node);
  // Only the column whose id is 1 gets indentation and an expand/fold sign. Every other column
  // draws its formatted text.
  if (column.Id != 1) {
    dc.DrawText(data, text, static_cast<unsigned>(column.GetDataFormat()));
    return;
  }
  // A task gets no sign. An abstract task or a foreign project gets sign 2 when expanded and 1
  // when folded.
  int sign = 0;
  switch (node->GetType()) {
    case ttTask: break;
    case ttAbstractTask:
    case ttForeignProject: sign = node->Expanded ? 2 : 1; break;
    default:
      // Paint never throws: an unexpected node is drawn as a task, reported once.
      if (!reportedBadType_) {
        reportedBadType_ = true;
        sys::OutputDebugString("TPrjGrid::DrawName不支持此类型");
      }
      break;
  }
  DrawName(dc, text, data, node->Layer(), sign);
}

void TPrjGrid::DrawCell(int ACol, int ARow, const GRect& ARect, TGridDrawState AState) {
  // Per-cell callback of the base grid. It paints nothing when the canvas has no device context.
  if (gdi::Dc* dc = Canvas()->Handle()) DrawACell(*dc, ACol, ARow, ARect, AState, false);
}

void TPrjGrid::DrawOutGridCell(gdi::Dc& dc) {
  // Paints what lies beyond the cells: empty stripes under the last row, and the column lines.
  const int width = ClientWidth(), height = ClientHeight();
  const int header = RowHeights(0);
  // Stripes below the last row, continuing the rows' colours.
  if (VisibleRowCount() + TopRow() >= RowCount()) {
    // The stripes start one pixel below the last row and keep its parity. With 12 rows, the first
    // stripe is numbered 12 and takes oddGridColor_, the next takes evenGridColor_, and so on.
    // They stop at the grid's horizontal boundary, and the last one is clipped at the client
    // height.
    const GRect last = CellRect(0, RowCount() - 1);
    const int step = DefaultRowHeight();
    if (last.Bottom > last.Top && step > 0) {
      vcl::TGridDrawInfo di;
      CalcDrawInfo(di);
      int number = RowCount();
      for (int y = last.Bottom + 1; y < height; y += step, ++number) {
        const vcl::TColor c = number % 2 == 1 ? evenGridColor_ : oddGridColor_;
        dc.FillRect({0, y, di.Horz.GridBoundary, std::min(y + step, height)}, gdi::CreateSolidBrush(gdi::ColorToRGB(c)));
      }
    }
  }
  // Column lines below the header, header separators in it.
  std::vector<int> xs{ColWidths(0)};
  // Column boundaries come from fixed column 0 and then from the scrolled columns starting at
  // LeftCol. The loop stops once a boundary passes the client width.
  for (int c = LeftCol(), x = ColWidths(0); c < ColCount() && x < width; ++c) {
    x += ColWidths(c);
    xs.push_back(x);
  }
  // Each boundary gets a column line below the header, plus a grey separator and a white line one
  // pixel to its right inside the header.
  for (int x : xs) {
    Line(dc, kColumnLine, x, header, x, height);
    Line(dc, kHeaderSeparator, x, 0, x, header);
    Line(dc, vcl::clWhite, x + 1, 0, x + 1, header);
  }
}

void TPrjGrid::Paint() {
  gdi::Dc* dc = Canvas()->Handle();
  if (!dc) return;
  // Membership of the extra selected rows, once a paint.
  selectedRows_.clear();
  if (TVXProject* p = GetProject())
    for (int i = 0; i < p->Selection.Count(); ++i)
      if (TVXPrjObject* n = p->Selection[i]; n && n != p->Selected && n->VisibleIndex >= 0)
        selectedRows_.push_back(n->VisibleIndex + 1);
  // CellIsSelected relies on this order for binary_search.
  std::sort(selectedRows_.begin(), selectedRows_.end());
  // While this flag is set, CellIsSelected uses the cache and FontFor reuses fonts. The flag and
  // the fonts are reset on both the normal and the exception path.
  painting_ = true;
  try {
    vcl::TCustomGrid::Paint();
    DrawOutGridCell(*dc);
    // The drop marker is state, drawn last: a repaint never leaves a stale one.
    if (markerY_)
      if (const auto band = MarkerBand(*markerY_)) dc->InvertRect(*band);
  } catch (...) {
    painting_ = false;
    paintFonts_ = {};
    throw;
  }
  painting_ = false;
  paintFonts_ = {};
}

// ---------------------------------------------------------------- printing

void TPrjGrid::Print(gdi::Dc& dc, GRect r) {
  // Prints only when PrintWidth is below the right edge of the target rectangle. Only the index
  // column and column 1 are printed.
  if (PrintWidth() >= r.Right) return;
  const int w0 = ColWidths(0), w1 = ColWidths(1), h0 = RowHeights(0);
  DrawACell(dc, 0, 0, {0, 0, w0, h0}, {}, true);
  DrawACell(dc, 1, 0, {w0, 0, w0 + w1, h0}, {}, true);
  // Rows past the last node print as empty framed cells, down to the bottom.
  int y = h0;
  // y keeps counting from the top, and a row is drawn once its bottom passes r.Top. Example with
  // header 40 and rows of 20, r.Top 100: row 3 (80 to 100) is skipped, and row 4 (100 to 120) is
  // drawn.
  for (int row = 1; y < r.Bottom; ++row) {
    const int h = RowHeights(row);
    // Rows with no height are passed over, and past the last row they end the loop.
    if (h <= 0) {
      if (row >= RowCount()) break;
      continue;
    }
    if (y + h > r.Top) {
      DrawACell(dc, 0, row, {0, y, w0, y + h}, {}, true);
      DrawACell(dc, 1, row, {w0, y, w0 + w1, y + h}, {}, true);
    }
    y += h;
  }
}

// ---------------------------------------------------------------- search and folding

void TPrjGrid::FindTask(const std::string& text) {
  // A case-sensitive substring search over every column's cell text, row by row. It starts after
  // the current cell and wraps round to it. Example with the current node at index 3 and
  // selectedColumn_ 2: the first pass tries index 3 from column 3 on, then the rows below. The
  // second pass tries indices 0 to 2 in full and index 3 only before column 2. With nothing
  // selected, current is -1, so the first pass covers everything and the second is empty.
  TVXProject* p = GetProject();
  if (!p) return;
  const int n = OutlineCount(), cols = ColCount();
  const int current = (p->Selected && p->Selected->VisibleIndex >= 0) ? p->Selected->VisibleIndex : -1;
  auto matches = [&](int r, int c) {
    TVXPrjObject* node = p->ExpandFoldIterator[r];
    return node && TTaskShowCol(ColumnId(c)).GetData(*node).find(text) != std::string::npos;
  };
  auto take = [&](int r, int c) {
    // A match becomes primary and its column becomes the remembered one.
    p->SetSelected(p->ExpandFoldIterator[r]);
    SetSelectWithRow(r + 1);
    selectedColumn_ = c;
    InvalidateClientArea();
  };
  // From the current cell on (nothing selected: from row 0), then wrapping
  // round to just before it.
  for (int r = std::max(current, 0); r < n; ++r)
    for (int c = 0; c < cols; ++c) {
      if (r == current && c <= selectedColumn_) continue;
      if (matches(r, c)) return take(r, c);
    }
  for (int r = 0; r <= current && r < n; ++r)
    for (int c = 0; c < cols; ++c) {
      if (r == current && c >= selectedColumn_) break;
      if (matches(r, c)) return take(r, c);
    }
}

// Searches the names from the last visible row upward, so the lowest match is the one selected.
void TPrjGrid::FindTaskByName(const std::string& text) {
  TVXProject* p = GetProject();
  if (!p) return;
  for (int r = OutlineCount() - 1; r >= 0; --r) {
    TVXPrjObject* node = p->ExpandFoldIterator[r];
    if (node && node->Name.find(text) != std::string::npos) {
      p->SetSelected(node);
      SetSelectWithRow(r + 1);
      return;
    }
  }
}

// The OnExpand handler can veto by clearing the flag. Without a handler, expanding is allowed.
bool TPrjGrid::AskExpand(TVXPrjObject* node) {
  bool can = true;
  if (OnExpand) OnExpand(GetProject(), node, can);
  return can;
}

// level <= 0 covers every layer; otherwise only nodes whose Layer() is at most level are changed.
void TPrjGrid::ExpandAllTask(bool expand, int level) {
  TVXProject* p = GetProject();
  if (!p) return;
  TExpandFoldIterator& it = p->ExpandFoldIterator;
  // One update scope: grid and chart re-lay-out once, at its end.
  p->BeginUpdate();
  try {
    if (expand) {
      // it.Count() is read again on each pass, so children that an expansion inserts below are
      // visited in the same loop and expanded as well.
      for (int r = 0; r < it.Count(); ++r) {
        TVXPrjObject* node = it[r];
        if (!node || node->Expanded) continue;
        if (level > 0 && node->Layer() > level) continue;
        // Only expandable rows are expanded, and each only with the handler's consent.
        if (AskExpand(node) && it.CanExpandFold(r)) it.Expand(r);
      }
    } else {
      // In one pass: folding row by row from the top would move and renumber
      // every row below each fold.
      it.FoldAll([level](const TVXPrjObject* node) { return level <= 0 || node->Layer() <= level; });
    }
  } catch (...) {
    p->EndUpdate();
    throw;
  }
  // The end of the outermost scope re-lays-out grid and chart, once.
  p->EndUpdate();
  // When the link is missing or watches another project, nothing would re-lay-out the grid, so it
  // is re-initialised here.
  if (!link_ || link_->GetProject() != p) Init();
}

// ---------------------------------------------------------------- mouse

int TPrjGrid::HitCell(bool horz, int pos, bool scrolledOwnEnd) const {
  // Fixed cells own both boundary pixels; scrolled ones their start, and
  // their end when asked.
  int start = 0;
  // Fixed cells own both boundary pixels. Example with a fixed width of 50: positions 0 to 50 give
  // 0. For scrolled cells, a boundary pixel belongs to the next cell unless scrolledOwnEnd is set.
  // Example with LeftCol 2 of width 100: position 150 gives 3, or 2 with scrolledOwnEnd. Positions
  // past the last cell give -1.
  const int fixed = horz ? FixedCols() : FixedRows();
  for (int i = 0; i < fixed; ++i) {
    const int e = horz ? ColWidths(i) : RowHeights(i);
    if (pos >= start && pos <= start + e) return i;
    start += e;
  }
  const int count = horz ? ColCount() : RowCount(), limit = horz ? ClientWidth() : ClientHeight();
  for (int i = horz ? LeftCol() : TopRow(); i < count && start < limit; ++i) {
    // Negative sizes count as zero.
    const int e = std::max(horz ? ColWidths(i) : RowHeights(i), 0);
    if (pos >= start && (pos < start + e || (scrolledOwnEnd && pos == start + e))) return i;
    start += e;
  }
  return -1;
}

// The hit zone is the 20 pixels just left of the text indent, where DrawName draws the sign. At
// layer 1 it is Left + 1 to Left + 19.
bool TPrjGrid::InBoxZone(int col, int row, int x) const {
  TVXPrjObject* node = NodeAt(row);
  if (!node) return false;
  const GRect r = CellRect(col, row);
  const int edge = r.Left + 20 * node->Layer();
  return x > edge - 20 && x < edge;
}

// Handles presses in the index column. Ctrl in row mode toggles a row in the multi-selection,
// leaving the primary node out. Shift in row mode selects the range from the primary node to the
// clicked row. Any other press selects the whole row and starts a drag-select.
void TPrjGrid::IndexPress(int row, vcl::TShiftState shift) {
  TVXProject* p = GetProject();
  const int i = row - 1, n = OutlineCount();
  const bool ctrl = shift.Contains(vcl::ssCtrl), sh = shift.Contains(vcl::ssShift);
  // p is not null here: MouseDown calls this only after checking it.
  if (ctrl && selectedColumn_ == 0 && p->Selected) {
    if (i == p->Selected->VisibleIndex || i < 0 || i >= n) return;
    TVXPrjObject* node = p->ExpandFoldIterator[i];
    if (p->Selection.IndexOf(node) >= 0)
      p->Selection.RemoveByItem(node);
    else
      p->Selection.Add(node);
    InvalidateClientArea();
  } else if (selectedColumn_ != 0 || !sh || !p->Selected) {
    selectedColumn_ = 0;
    SetSelectWithRow(row);
    StartDragSelect();
  } else {
    p->Selection.Clear();
    const int selected = p->Selected->VisibleIndex;
    if (i == selected) {
      p->Selection.Add(p->Selected);
    } else if (i >= 0 && i < n) {
      // The range is built in outline order, whichever end was clicked.
      for (int k = std::min(i, selected); k <= std::max(i, selected); ++k) p->Selection.Add(p->ExpandFoldIterator[k]);
    }
    InvalidateClientArea();
  }
}

// The cell is selected before the fold toggle, so a press on the sign also selects its row. Only
// presses inside the box zone of an expandable row toggle it.
void TPrjGrid::NamePress(int col, int row, int x, int y) {
  TVXProject* p = GetProject();
  selectedColumn_ = col;
  SetSelectWithRow(row);
  const int i = row - 1;
  if (i < 0 || i >= OutlineCount() || !p->ExpandFoldIterator.CanExpandFold(i) || !InBoxZone(col, row, x)) return;
  TVXPrjObject* node = p->ExpandFoldIterator[i];
  if (node->Expanded) {
    p->ExpandFoldIterator.Fold(i);
  } else {
    if (!AskExpand(node)) return;
    // The press ends here, as if released, before the rows change.
    Perform(vcl::WM_LBUTTONUP, 0, (x & 0xFFFF) | ((y & 0xFFFF) << 16));
    p->ExpandFoldIterator.Expand(i);
  }
  // Afterwards the grid re-lays-out and realigns its top row with the chart.
  Init();
  FollowChartTop();
}

// Toggles a node's fold only on a double click inside the sign zone of grid column 1. Unlike
// NamePress, it sends no button-up message and does not realign with the chart.
void TPrjGrid::DoubleClickAt(int x, int y) {
  TVXProject* p = GetProject();
  if (!p) return;
  const int col = HitColumn(x), row = HitRow(y);
  if (col != 1 || row < 1 || row > OutlineCount()) return;
  const int i = row - 1;
  if (!p->ExpandFoldIterator.CanExpandFold(i) || !InBoxZone(col, row, x)) return;
  selectedColumn_ = 1;
  SetSelectWithRow(row);
  TVXPrjObject* node = p->ExpandFoldIterator[i];
  if (node->Expanded) {
    p->ExpandFoldIterator.Fold(i);
  } else {
    if (!AskExpand(node)) return;
    p->ExpandFoldIterator.Expand(i);
  }
  Init();
}

void TPrjGrid::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  // The press's modifiers are recorded so that SelectCell, when reached from the base handler,
  // sees this press's modifiers and not the live keyboard. inPress_ is cleared on every exit.
  pressShift_ = Shift;
  inPress_ = true;
  try {
    vcl::TCustomGrid::MouseDown(Button, Shift, X, Y);
  } catch (...) {
    inPress_ = false;
    throw;
  }
  if (Button != vcl::mbLeft) {
    inPress_ = false;
    return;
  }
  // Order matters: a double click is handled before any drag starts, and a started task drag ends
  // the press.
  if (Shift.Contains(vcl::ssDouble)) {
    DoubleClickAt(X, Y);
    inPress_ = false;
    return;
  }
  if (StartDragTask(X, Y)) {
    inPress_ = false;
    return;
  }
  TVXProject* p = GetProject();
  const int col = HitColumn(X), row = HitRow(Y);
  // Plain dispatch runs only when no drag began, and only on body rows with a hit column.
  if (dragMode_ == 0 && p && col >= 0 && row > 0) {
    if (col == 0)
      IndexPress(row, Shift);
    else if (row <= OutlineCount() + 1 && ColumnId(col) == 1)
      NamePress(col, row, X, Y);
    else {
      selectedColumn_ = col;
      SetSelectWithRow(row);
    }
    // Without modifiers, the grid's current cell follows the press. In row mode, a press outside
    // the scrollable cells still moves the row.
    if (!Shift.Contains(vcl::ssCtrl) && !Shift.Contains(vcl::ssShift)) {
      inPress_ = false;
      if (col >= FixedCols() && col < ColCount() && row >= FixedRows() && row < RowCount()) {
        SetCol(col);
        SetRow(row);
      } else if (selectedColumn_ == 0 && row >= FixedRows() && row < RowCount()) {
        SetRow(row);
      }
    }
  }
  inPress_ = false;
}

void TPrjGrid::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomGrid::MouseMove(Shift, X, Y);
  switch (dragMode_) {
    case 0: break;
    case 1: DragingTask(X, Y); break;
    // The boundary pixel counts for the row above it, so the range does not jump on the line.
    // Unknown modes throw, both here and in MouseUp.
    case 2: DragingSelect(X, Y, HitCell(false, Y, true)); break;
    default: throw sys::Exception("未处理此操作");
  }
}

void TPrjGrid::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TCustomGrid::MouseUp(Button, Shift, X, Y);
  switch (dragMode_) {
    case 0: break;
    case 1: EndDragTask(X, Y); break;
    case 2: EndDragSelect(X, Y); break;
    default: throw sys::Exception("未处理此操作");
  }
}

// ---------------------------------------------------------------- task dragging

std::optional<TPrjGrid::RowAt> TPrjGrid::RowUnder(int y) const {
  // Splits y into the offset from the top row (v), the grid row and the half. Example with header
  // 40, pitch 20, TopRow 3 and y = 75: d = 35, so v = 1 and the row is 4. 35 % 20 - 10 = 5, so the
  // press is in the lower half.
  const int h0 = RowHeights(0), rh = DefaultRowHeight();
  // Rows without height have no place to drop on.
  if (rh <= 0) return std::nullopt;
  const int d = y - h0;
  return RowAt{d / rh, d / rh + TopRow(), (d % rh) - rh / 2 < 0};
}

std::optional<gdi::TRect> TPrjGrid::MarkerBand(int y) const {
  const auto at = RowUnder(y);
  // No band over the dragged row itself.
  if (!at || at->v < 0 || at->row == dragSourceRow_) return std::nullopt;
  // Drops next to the dragged row change nothing.
  if (at->row == dragSourceRow_ + 1 && at->upper) return std::nullopt;
  if (at->row == dragSourceRow_ - 1 && !at->upper) return std::nullopt;
  const int h0 = RowHeights(0), rh = DefaultRowHeight();
  // The band is 4 pixels tall and starts one pixel above the row's top edge, or above its bottom
  // edge for the lower half. Example with header 40, pitch 20 and v = 1: upper gives 59 to 63,
  // lower gives 79 to 83.
  const int y0 = at->upper ? h0 + at->v * rh - 1 : h0 + (at->v + 1) * rh - 1;
  return GRect{0, y0, ClientWidth(), y0 + 4};
}

// Both the old and the new position are invalidated, but only where a band is shown and the
// control has a widget.
void TPrjGrid::SetMarker(std::optional<int> y) {
  auto invalidate = [this](std::optional<int> at) {
    if (!at) return;
    if (const auto band = MarkerBand(*at); band && Widget()) InvalidateClientArea();
  };
  invalidate(markerY_);
  markerY_ = y;
  invalidate(markerY_);
}

// The same y twice clears the marker; any other y moves it there.
void TPrjGrid::InvestDragY(int y) { SetMarker(markerY_ == y ? std::nullopt : std::optional<int>(y)); }

bool TPrjGrid::StartDragTask(int x, int y) {
  TVXProject* p = GetProject();
  // Starts only when dragging is enabled, in row mode, and with the press in the index column on
  // the primary node's row.
  if (!canDragTask_ || !p || !p->Selected || selectedColumn_ != 0 || x >= ColWidths(0)) return false;
  const auto at = RowUnder(y);
  if (!at || at->row != p->Selected->VisibleIndex + 1) return false;
  // The press's grab holds the mouse until the release.
  dragMode_ = 1;
  SetMarker(std::nullopt);
  dragSourceRow_ = at->row;
  return true;
}

void TPrjGrid::DragingTask(int, int y) {
  TVXProject* p = GetProject();
  if (!canDragTask_ || !p || !p->Selected) return;
  SetMarker(y);
}

void TPrjGrid::EndDragTask(int, int y) {
  // The mode ends even when dragging has been disabled in the meantime, so later moves no longer
  // drag.
  dragMode_ = 0;
  if (!canDragTask_) return;
  SetMarker(std::nullopt);
  TVXProject* p = GetProject();
  const auto at = RowUnder(y);
  if (!p || !at) return;
  int target;
  // The target is an outline index. The upper half of row 5 gives 4, the node shown in row 5. The
  // lower half gives 5, the node in row 6.
  if (at->upper) {
    if (at->row == dragSourceRow_) return;
    target = at->row - 1;
  } else {
    target = at->row;
  }
  if (target == dragSourceRow_) return;
  Drop(p, target);
}

// Nodes from a foreign project and foreign targets are refused with a message box. Out-of-range
// targets are ignored. The move itself happens only when the target row is on screen, but an
// update and a repaint are requested either way.
void TPrjGrid::Drop(TVXProject* p, int target) {
  TVXPrjObject* dragged = NodeAt(dragSourceRow_);
  if (!dragged) return;
  auto foreign = [this] {
    vcl::MessageBox("外部工程的子任务不支持此操作！", "信息", vcl::MB_ICONINFORMATION);
  };
  if (dragged->IsForeign()) return foreign();
  const int n = OutlineCount();
  if (target < 0 || target >= n) return;
  const int t = TopRow();
  const bool onScreen = target + 1 >= t && target + 1 <= t + VisibleRowCount();
  if (onScreen) {
    TVXPrjObject* to = p->ExpandFoldIterator[target];
    if (to->IsForeign()) return foreign();
    // The dragged node itself or a node of its subtree: nowhere to go.
    for (TVXPrjObject* x = to; x; x = x->Parent())
      if (x == dragged) return;
    TVXPrjObject* oldParent = dragged->Parent();
    const int oldPos = oldParent->ChildIndex(dragged);
    bool child = false;
    // On an abstract task, and without LockWBS, the user chooses. mrAll makes the node a child,
    // mrOk moves it beside the target, and any other answer cancels. With LockWBS, moves are
    // allowed only under the same parent, and anything else throws.
    if (to->GetType() == ttAbstractTask && !p->LockWBS) {
      const vcl::TModalResult answer = AskMoveTask();
      if (answer == vcl::mrAll)
        child = true;
      else if (answer != vcl::mrOk)
        return;
    } else if (p->LockWBS && to->Parent() != oldParent) {
      throw sys::Exception("只能在同一PCWBS内拖动");
    }
    if (child) {
      // The Moving flag is raised only while the child is added, and it is cleared even if adding
      // throws.
      TTaskData::Moving = true;
      try {
        p->AddChildTask(dragged->Index, to->Index);
      } catch (...) {
        TTaskData::Moving = false;
        throw;
      }
      TTaskData::Moving = false;
    } else {
      p->MoveTask(dragged->Index, to->Index);
    }
    // Reported only when the model changed.
    const bool moved = dragged->Parent() != oldParent || oldParent->ChildIndex(dragged) != oldPos;
    if (moved && OnEndDragTask) OnEndDragTask(dragged, to, oldParent);
  }
  p->RequestUpdate();
  Repaint();
}

bool TPrjGrid::StartDragSelect() {
  TVXProject* p = GetProject();
  // Range selection needs a primary node to anchor it.
  if (!p || !p->Selected) return false;
  dragMode_ = 2;
  return true;
}

void TPrjGrid::DragingSelect(int, int, int row) {
  TVXProject* p = GetProject();
  if (!canDragTask_ || !p || !p->Selected) return;
  p->Selection.Clear();
  // Selects from the primary node to the row under the mouse. The spare row after the outline (e
  // == n) is accepted, and the k < n check leaves it out. This works only while task dragging is
  // enabled.
  const int e = row - 1, n = OutlineCount(), selected = p->Selected->VisibleIndex;
  if (e >= 0 && e <= n) {
    for (int k = std::min(e, selected); k <= std::max(e, selected); ++k)
      if (k >= 0 && k < n) p->Selection.Add(p->ExpandFoldIterator[k]);
  }
  InvalidateClientArea();
}

void TPrjGrid::EndDragSelect(int, int) { dragMode_ = 0; }

// ---------------------------------------------------------------- stored properties

const vcl::TPropTable& TPrjGrid::ClassPublished() {
  // Built once, chained to TWinControl's table. It holds each published property with its type
  // name, default text, getter and setter.
  static const vcl::TPropTable table = [] {
    vcl::TPropTable t("TPrjGrid", &vcl::TWinControl::ClassPublished());
    t.Add(vcl::BoolProp<TPrjGrid>("CanDragTask", true, &TPrjGrid::CanDragTask, &TPrjGrid::SetCanDragTask));
    t.Add(vcl::IntProp<TPrjGrid>("EvenGridColor", "TColor", "16777215", &TPrjGrid::EvenGridColor,
                                 &TPrjGrid::SetEvenGridColor));
    t.Add(vcl::IntProp<TPrjGrid>("OddGridColor", "TColor", "15725041", &TPrjGrid::OddGridColor,
                                 &TPrjGrid::SetOddGridColor));
    t.Add(vcl::IntProp<TPrjGrid>("SelectColor", "TColor", "clBackground", &TPrjGrid::SelectColor,
                                 &TPrjGrid::SetSelectColor));
    t.Add(vcl::IntProp<TPrjGrid>("ColCount", "int", "", &TPrjGrid::ColCount, &TPrjGrid::SetColCount));
    t.Add(vcl::IntProp<TPrjGrid>("RowCount", "int", "", &TPrjGrid::RowCount, &TPrjGrid::SetRowCount));
    return t;
  }();
  return table;
}

}  // namespace KWPrjStruct
