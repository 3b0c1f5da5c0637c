// TCustomGrid: the grid of the class library, written once for every grid of
// the tools library. Rows and columns of individual sizes, fixed rows and
// columns at the top and left, a current cell with a range selection, keyboard
// and mouse navigation that a subclass may veto cell by cell (SelectCell),
// sizing and moving of rows and columns with the mouse, scrolling, an
// in-place editor, and painting of the visible cells only through DrawCell.
//
// Geometry is computed from the size tables' prefix index: layout, paint,
// scrolling and hit tests cost O(visible cells + log n) however many rows
// precede the view or are hidden (height < 0: no pixel, no line).
//
// The steps that derived grids change are virtual: the cell area
// (CellAreaWidth/Height), CalcSizingState, FinishSizing, the press after the
// cell handling (StartMoveFromPress), the move line, FocusCell, ClampInView,
// UpdateScrollRange, HideEdit, UpdateText, the fill of a plain cell, painting
// under the editor, SetRowCount, InvalidateCell and the default size setters.
#pragma once

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/base/stream.h"
#include "platform/vcl/controls.h"
#include "platform/vcl/extctrls.h"
#include "platform/vcl/scroll_window.h"
#include "tools/grid/grid_types.h"
#include "tools/grid/size_table.h"

namespace vcl {

class TInplaceEdit;

// Window messages the grid answers through Perform.
constexpr unsigned WM_TIMER = 0x0113;
constexpr unsigned CM_WANTSPECIALKEY = 0xB000 + 14;

// The range the grid gives its scroll bars: the thumb maps linearly onto the
// scrollable cells.
constexpr int kGridScrollMax = 127;

enum TGridScrollDirectionItem { sdLeft, sdRight, sdUp, sdDown };
using TGridScrollDirection = TEnumSet<TGridScrollDirectionItem>;

// What the grid sets on one of its scroll bars.
struct TGridScrollBar {
  bool Visible = false;
  int Min = 0;
  int Max = 0;
  int Position = 0;
  friend bool operator==(const TGridScrollBar&, const TGridScrollBar&) = default;
};

// The grid is a window with its own scroll bars (the class library's grid is
// a custom control that drives its window's bars the same way).
class TCustomGrid : public TScrollWindow {
 public:
  explicit TCustomGrid(TComponent* AOwner);
  ~TCustomGrid() override;

  // --- counts and sizes
  int ColCount() const { return colCount_; }
  void SetColCount(int Value);
  int RowCount() const { return rowCount_; }
  virtual void SetRowCount(int Value);
  int FixedCols() const { return fixedCols_; }
  void SetFixedCols(int Value);
  int FixedRows() const { return fixedRows_; }
  virtual void SetFixedRows(int Value);
  int DefaultColWidth() const { return defaultColWidth_; }
  virtual void SetDefaultColWidth(int Value);
  int DefaultRowHeight() const { return defaultRowHeight_; }
  virtual void SetDefaultRowHeight(int Value);
  int GridLineWidth() const { return gridLineWidth_; }
  void SetGridLineWidth(int Value);
  int ColWidths(int Index) const { return colWidths_.Get(Index, colCount_, defaultColWidth_); }
  void SetColWidths(int Index, int Value);
  int RowHeights(int Index) const { return rowHeights_.Get(Index, rowCount_, defaultRowHeight_); }
  void SetRowHeights(int Index, int Value);
  bool TabStops(int Index) const { return tabStops_.Get(Index, colCount_, 1) != 0; }
  void SetTabStops(int Index, bool Value);
  // Width and height of all cells, lines included, up to the cell area.
  int GridWidth() const;
  int GridHeight() const;

  // --- appearance
  TGridOptions Options() const { return options_; }
  void SetOptions(TGridOptions Value);
  TColor FixedColor() const { return fixedColor_; }
  void SetFixedColor(TColor Value);
  TScrollStyle ScrollBars() const { return scrollBars_; }
  void SetScrollBars(TScrollStyle Value);
  bool DefaultDrawing() const { return defaultDrawing_; }
  void SetDefaultDrawing(bool Value);

  // --- current cell, selection and view
  int Col() const { return current_.X; }
  void SetCol(int Value);
  int Row() const { return current_.Y; }
  void SetRow(int Value);
  TGridRect Selection() const;
  void SetSelection(const TGridRect& Value);
  int LeftCol() const { return topLeft_.X; }
  void SetLeftCol(int Value);
  // Accepted up to RowCount - 1: the rows below the last show the background.
  int TopRow() const { return topLeft_.Y; }
  void SetTopRow(int Value);
  int VisibleColCount() const;
  int VisibleRowCount() const;
  // The state of the mouse interaction (gsSelecting while the mouse drags a
  // selection).
  TGridState GridState() const { return gridState_; }

  // --- geometry
  void CalcDrawInfo(TGridDrawInfo& DrawInfo) const;
  // The cell's rectangle in client coordinates; empty when the cell is out of
  // view. A partly visible cell is cut at the cell area's edge.
  TRect CellRect(int ACol, int ARow) const;
  // The cell under a client point; (-1, -1) when there is none.
  TGridCoord MouseCoord(int X, int Y) const;
  void MouseToCell(int X, int Y, int& ACol, int& ARow) const;

  // --- editing
  bool EditorMode() const { return editorMode_; }
  void SetEditorMode(bool Value);
  TInplaceEdit* InplaceEditor() const { return inplaceEdit_; }
  int InplaceCol() const { return inplaceCol_; }
  int InplaceRow() const { return inplaceRow_; }

  // --- structure
  void MoveColumn(int FromIndex, int ToIndex);
  void MoveRow(int FromIndex, int ToIndex);
  virtual void DeleteColumn(int ACol);
  virtual void DeleteRow(int ARow);

  // --- repainting
  virtual void InvalidateCell(int ACol, int ARow);
  void InvalidateCol(int ACol);
  void InvalidateRow(int ARow);
  void InvalidateGrid() { InvalidateClientArea(); }
  // The whole client area (the window's viewport), without the frame and
  // bars around it.
  void InvalidateClientArea();
  // Invalidate, for a window that shows: one that does not has nothing to
  // repaint (showing it paints it whole), and a grid loaded while hidden
  // asks after every row.
  void InvalidateShown();
  void InvalidateGridRect(const TGridRect& R);

  // Paints the grid onto dc as the window's paint does (tests attach a
  // recording Dc, benchmarks an image).
  void PaintTo(gdi::Dc& dc);

  // What the grid last set on a scroll bar (SB_HORZ, SB_VERT).
  const TGridScrollBar& ScrollBarState(int Bar) const { return bars_[Bar == SB_VERT ? 1 : 0]; }
  // A bar action (WM_HSCROLL / WM_VSCROLL) with its request code and, for
  // the thumb, its position.
  void ScrollRequest(int Bar, int Code, int Pos);
  bool TimerRunning() const;

  // WM_TIMER (id 1: drag scrolling) and CM_WANTSPECIALKEY (WParam: the key).
  intptr_t Perform(unsigned Msg, intptr_t WParam, intptr_t LParam) override;

  TCanvas* Canvas() const { return canvas_.get(); }

 protected:
  // --- cells
  virtual void DrawCell(int ACol, int ARow, const TRect& ARect, TGridDrawState AState) = 0;
  virtual bool SelectCell(int ACol, int ARow);
  virtual bool CanEditShow() const;
  virtual bool CanEditAcceptKey(WideChar Key);
  virtual bool CanGridAcceptKey(WORD Key, TShiftState Shift);
  virtual bool CanEditModify();
  virtual std::string GetEditText(int ACol, int ARow);
  virtual void SetEditText(int ACol, int ARow, const std::string& Value);
  virtual std::string GetEditMask(int ACol, int ARow);
  virtual int GetEditLimit();
  virtual TInplaceEdit* CreateEditor();

  // --- notifications
  virtual void ColumnMoved(int FromIndex, int ToIndex);
  virtual void RowMoved(int FromIndex, int ToIndex);
  virtual void ColWidthsChanged();
  virtual void RowHeightsChanged();
  virtual void SizeChanged(int OldColCount, int OldRowCount);
  virtual void TopLeftChanged();
  virtual void TimedScroll(TGridScrollDirection Direction);
  virtual bool BeginColumnDrag(int& Origin, int& Destination, const TPoint& MousePt);
  virtual bool CheckColumnDrag(int& Origin, int& Destination, const TPoint& MousePt);
  virtual bool EndColumnDrag(int& Origin, int& Destination, const TPoint& MousePt);
  virtual bool BeginRowDrag(int& Origin, int& Destination, const TPoint& MousePt);
  virtual bool CheckRowDrag(int& Origin, int& Destination, const TPoint& MousePt);
  virtual bool EndRowDrag(int& Origin, int& Destination, const TPoint& MousePt);
  virtual bool DoMouseWheelDown(TShiftState Shift, TPoint MousePos);
  virtual bool DoMouseWheelUp(TShiftState Shift, TPoint MousePos);

  // --- steps derived grids change
  // The extent the cells may use (the client area less any bands).
  virtual int CellAreaWidth() const { return ClientWidth(); }
  virtual int CellAreaHeight() const { return ClientHeight(); }
  virtual void CalcSizingState(int X, int Y, TGridState& State, int& Index, int& SizingPos, int& SizingOfs,
                               TGridDrawInfo& FixedInfo);
  // The mouse release that ends a sizing drag: applies the new size.
  virtual void FinishSizing(const TGridDrawInfo& DrawInfo);
  // The left press, after the cell under it was handled: starts a row or
  // column move where the press allows one.
  virtual void StartMoveFromPress(const TGridCoord& CellHit, int X, int Y);
  // Draws the line that marks where a moved row or column will land.
  virtual void DrawMoveLine(gdi::Dc& dc, const TRect& Band);
  virtual void FocusCell(int ACol, int ARow, bool MoveAnchor);
  virtual void ClampInView(const TGridCoord& Coord);
  virtual void UpdateScrollRange();
  virtual void HideEdit();
  virtual void UpdateText();
  // The background of a cell that is not highlighted.
  virtual void FillCellBackground(const TRect& Where, TGridDrawState State, TColor AreaColor);
  // Whether the cell under a shown editor is painted too.
  virtual bool PaintsCellUnderEditor() const { return false; }
  // CM_WANTSPECIALKEY: whether Tab, Enter or Esc go to the grid rather than
  // to the form (Tab with goTabs; Enter and Esc with goEditing).
  virtual intptr_t WantSpecialKey(WORD Key, TShiftState Shift);
  // Where the mouse is, in client coordinates (drag scrolling asks).
  virtual TPoint CursorClientPos() const;

  // --- stored forms
  // "ColWidths" and "RowHeights", each stored once its table exists: the
  // sizes as 32-bit little-endian numbers, one a cell in order. Read after
  // the counts; entries beyond the count, or a broken last entry, are left.
  void DefineProperties(TFiler& Filer) override;

  // --- the control's hooks
  virtual void Paint();
  void WMPaint(TCanvas& Canvas) override;
  void WMHScroll(int ScrollCode, int Pos) override { ScrollRequest(SB_HORZ, ScrollCode, Pos); }
  void WMVScroll(int ScrollCode, int Pos) override { ScrollRequest(SB_VERT, ScrollCode, Pos); }
  void MouseWheel(TShiftState Shift, int WheelDelta, int X, int Y) override;
  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(WideChar& Key) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void MouseMove(TShiftState Shift, int X, int Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;
  void Resize() override;
  void DoExit() override;
  void DefaultCharAction(WideChar Key, QKeyEvent* e, const BaseHandler& base) override;
  void DefaultKeyAction(QKeyEvent* e, const BaseHandler& base) override;
  bool HandleEvent(QEvent* e, const BaseHandler& base) override;

  // --- the class library's steps, for subclasses
  void Initialize();
  void MoveCurrent(int ACol, int ARow, bool MoveAnchor, bool Show);
  void MoveAnchor(const TGridCoord& NewAnchor);
  void MoveTopLeft(int ALeft, int ATop);
  void SelectionMoved(const TGridRect& OldSel);
  void TopLeftMoved(const TGridCoord& OldTopLeft);
  void ShowEditor();
  void HideEditor();
  void UpdateEdit();
  void InvalidateEditor();
  void ShowEditorChar(WideChar Ch);
  void UpdateScrollPos();
  // When only rows were added at the end since the bars were last worked out
  // in full (KeepScrollRangeInputs), with the vertical bar shown then:
  // settles the bars as a full update would, in O(log rows), and answers
  // true. Otherwise answers false: a full update is due.
  bool SettleBarsForAppendedRows();
  // Notes what the bars were just worked out from, in full.
  void KeepScrollRangeInputs();
  // Sets a bar of the window and remembers what was set.
  void ApplyScrollBar(int Bar, const TGridScrollBar& State) {
    // Inline for the common case, a bar seen showing this state and not
    // changed since: grids filled row by row settle both bars per row.
    const int i = Bar == SB_VERT ? 1 : 0;
    if (barApplied_[i] && barShownAt_[i] == BarChanges(Bar) && bars_[i] == State) return;
    ApplyScrollBarChecked(Bar, State);
  }
  // ApplyScrollBar asking the window whether its bar shows the state.
  void ApplyScrollBarChecked(int Bar, const TGridScrollBar& State);
  // Whether the window's bar holds Info's range and position, its thumb
  // there and not held by the mouse.
  bool BarShows(int Bar, const TScrollInfo& Info) const;
  // Sets the bars' positions for the top-left cell, given the largest one.
  void PlaceScrollBars(TGridScrollBar& h, TGridScrollBar& v, const TGridCoord& maxTopLeft) const;
  TGridCoord CalcCoordFromPoint(int X, int Y, const TGridDrawInfo& DrawInfo) const;
  TGridCoord CalcMaxTopLeft(const TGridCoord& Coord, const TGridDrawInfo& DrawInfo) const;
  // The largest top-left cell that still shows the last column and row;
  // fills DrawInfo as CalcDrawInfo does.
  TGridCoord MaxTopLeft(TGridDrawInfo& DrawInfo) const;
  int ModifyScrollBar(int Bar, int Code, int Pos);
  // A grid of one column scrolls it by pixels: how far its left part lies
  // left of the cell area, 0 ... ColWidths(0) less the area's width.
  int ColOffset() const { return colOffset_; }
  bool IsActiveControl() const;
  void ChangeSize(int NewColCount, int NewRowCount);
  void StartTimer();
  void StopTimer();
  // The grid's pitch over cells [from, to) of an axis.
  std::int64_t AxisSpan(bool horz, int from, int to, int lineWidth) const;
  // The first / last cell at or after / before i that has a positive extent.
  int NextShownCell(bool horz, int i) const;
  int PrevShownCell(bool horz, int i) const;
  int AxisExtent(bool horz, int i) const { return horz ? ColWidths(i) : RowHeights(i); }
  void SetCursorFor(TGridState State);
  // Marks where a moved row or column will land (repaints two strips).
  void DrawMove();

  TGridCoord current_{1, 1};
  TGridCoord anchor_{1, 1};
  TGridCoord topLeft_{1, 1};
  TGridState gridState_ = gsNormal;
  int sizingIndex_ = -1, sizingPos_ = 0, sizingOfs_ = 0;
  int moveIndex_ = -1, movePos_ = -1;
  // The text the shown editor was loaded with (Esc restores it).
  std::string editOriginal_;
  // The sizes, for grids whose default setters keep the tables.
  int defaultColWidth_ = 64, defaultRowHeight_ = 24;
  TGridSizeTable colWidths_, rowHeights_;

 private:
  void CalcAxis(bool horz, TGridAxisDrawInfo& Axis, int fixedCount, int first, int count, int extent) const;
  int LinePos(bool horz, const TGridAxisDrawInfo& Axis, int Line) const;
  bool CalcScreenAxis(bool horz, const TGridAxisDrawInfo& Axis, int Min, int Max, int& ScreenMin, int& ScreenMax) const;
  TRect GridRectToScreenRect(const TGridRect& R, bool IncludeLine) const;
  void PaintLines(gdi::Dc& dc, const TGridDrawInfo& di);
  void PaintCells(gdi::Dc& dc, const TGridDrawInfo& di, int ACol, int ARow, int StartX, int StartY, int StopX,
                  int StopY, TColor AColor, TGridDrawState IncludeState);
  void PaintOverlay(gdi::Dc& dc, const TGridDrawInfo& di);
  void DrawSizingLine();
  TRect MoveBand() const;
  TRect SizingBand() const;
  void MoveAndScroll(int Mouse, int CellHit, TGridDrawInfo& DrawInfo, bool horz, const TPoint& MousePt);
  void WMTimer();
  void UpdateScrollRangeOnce();
  // A rectangle in client coordinates.
  void InvalidateClientRect(const TRect& r);
  QWidget* ClientWidget() const;
  void ReadSizes(sys::TStream& Stream, bool Horz);
  void WriteSizes(sys::TStream& Stream, bool Horz);
  int MaxColOffset(const TGridDrawInfo& DrawInfo) const;
  void ScrollColOffset(int Code, int Pos);

  int colCount_ = 0, rowCount_ = 0;
  int fixedCols_ = 0, fixedRows_ = 0;
  int gridLineWidth_ = 1;
  TGridSizeTable tabStops_;
  TGridOptions options_ = kDefaultGridOptions;
  TColor fixedColor_ = clBtnFace;
  TScrollStyle scrollBars_ = ssBoth;
  bool defaultDrawing_ = true;
  bool editorMode_ = false;
  TInplaceEdit* inplaceEdit_ = nullptr;
  int inplaceCol_ = -1, inplaceRow_ = -1;
  bool canEditModify_ = true;
  TGridScrollBar bars_[2];
  bool barApplied_[2] = {false, false};  // bars_[i] was given to the window
  // The window's BarChanges when bar i was last seen showing bars_[i].
  static constexpr std::uint64_t kBarNotSeen = ~std::uint64_t{0};
  std::uint64_t barShownAt_[2] = {kBarNotSeen, kBarNotSeen};
  std::unique_ptr<TTimer> timer_;
  // Overlays painted last: the sizing line and the move line, as state.
  std::optional<TRect> sizingLine_;
  std::optional<TRect> moveLine_;
  bool updatingScrollRange_ = false;
  int colOffset_ = 0;
  // The last draw info and what it was worked out from: layout, paint and
  // scrolling ask for it many times between changes.
  struct DrawInfoInputs {
    int horzLine, vertLine, fixedCols, fixedRows, left, top, colCount, rowCount, areaWidth, areaHeight, defaultColWidth,
        defaultRowHeight;
    std::uint64_t colWidths, rowHeights;
    bool operator==(const DrawInfoInputs&) const = default;
  };
  DrawInfoInputs CurrentDrawInfoInputs() const;
  mutable DrawInfoInputs drawInfoInputs_{};
  mutable TGridDrawInfo drawInfo_{};
  mutable bool drawInfoKept_ = false;
  mutable DrawInfoInputs maxTopLeftInputs_{};
  mutable TGridCoord maxTopLeft_{};
  mutable bool maxTopLeftKept_ = false;
  // What the bars were last worked out from in full, the row count apart.
  // Plain integers without padding, compared as bytes: a grid filled row by
  // row compares them once a row.
  struct ScrollRangeInputs {
    struct Bar {
      int visible, min, max, position;
      explicit Bar(const TGridScrollBar& b) : visible(b.Visible ? 1 : 0), min(b.Min), max(b.Max), position(b.Position) {}
    };
    DrawInfoInputs drawInfo;  // its row count 0
    int clientWidth, clientHeight, colOffset, scrollBars;
    Bar bars[2];
    bool operator==(const ScrollRangeInputs& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
  };
  static_assert(std::has_unique_object_representations_v<ScrollRangeInputs>);
  ScrollRangeInputs CurrentScrollRangeInputs() const;
  std::optional<ScrollRangeInputs> keptScrollRange_;
  int keptScrollRows_ = 0;

  friend class TInplaceEdit;
};

}  // namespace vcl
