#pragma once
// TPrjGrid: the task table beside a Gantt chart. One header row and one row
// per visible outline node; eight columns of task data through a column map;
// tree indentation with expand/fold boxes in the name column; the row and
// multi-row selection of the project model; search; printing of the first
// two columns. Bound to a TVXGantt it shows the chart's project, takes its
// row and header heights and scrolls in step with it both ways.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tools/charts/gantt.h"
#include "tools/grid/custom_grid.h"
#include "tools/model/change_link.h"

namespace KWPrjStruct {

class TPrjGrid;

// Keeps the grid current with its project: one re-layout at the end of the
// outermost update scope.
class TGridPrjDataChangeLink : public TVXPrjDataChangeLink {
 public:
  TGridPrjDataChangeLink(TPrjGrid* grid, TVXProject* project);
  int Depth() const { return depth_; }
  void AfterTaskDelete() override;
  void AfterTaskAdd(TVXPrjObject* node) override;
  void BeginUpdate() override { ++depth_; }
  void EndUpdate() override;
  void SetSelect(TVXPrjObject* newNode, TVXPrjObject* oldNode) override;

 private:
  TPrjGrid* grid_;
  int depth_ = 0;
};

using TPrjExpandEvent = std::function<void(TVXProject* AProject, TVXPrjObject* AObj, bool& CanExpand)>;
using TEndDragTaskEvent = std::function<void(TVXPrjObject* poFrom, TVXPrjObject* poTo, TVXPrjObject* poOldParent)>;

class TPrjGrid : public vcl::TCustomGrid {
 public:
  static constexpr int kColumnMapSize = 20;

  explicit TPrjGrid(vcl::TComponent* AOwner);
  ~TPrjGrid() override;

  void SetProject(TVXProject* project);
  // The bound chart's project, else the own one.
  TVXProject* GetProject() const;
  // Binds a chart; null unhooks the chart and falls back to the own project.
  void SetGantt(TVXGantt* gantt);
  TVXGantt* GetGantt() const { return gantt_; }

  void Init();
  void InitCols();
  // The task column shown in a grid column; -1 past the map.
  int ColumnId(int col) const { return col >= 0 && col < kColumnMapSize ? columnMap_[col] : -1; }
  // Outline rows of the project (the grid has two more: header and spare).
  int OutlineCount() const;
  int SelectedColumn() const { return selectedColumn_; }
  bool CellIsSelected(int col, int row) const;
  void SetSelectWithRow(int row);

  void DrawACell(gdi::Dc& dc, int col, int row, vcl::TRect rect, vcl::TGridDrawState state, bool print);
  void DrawName(gdi::Dc& dc, vcl::TRect rect, const std::string& text, int layer, int signKind);
  static gdi::HFONT CreateFontByTFont(const vcl::TFont& font, int kind);
  // The stripes below the last row, the column lines and the header
  // separators; part of every paint.
  void DrawOutGridCell(gdi::Dc& dc);
  void GanttTopTaskChanged(TVXProject* project, TVXPrjObject* newTop, TVXPrjObject* oldTop);

  int PrintWidth() const { return ColWidths(0) + ColWidths(1); }
  void Print(gdi::Dc& dc, vcl::TRect r);
  void FindTask(const std::string& text);
  void FindTaskByName(const std::string& text);
  void ExpandAllTask(bool expand, int level = 0);

  // Task dragging and drag-selection by the index column. Drag mode: 0
  // none, 1 dragging a task, 2 drag-selecting rows.
  int DragMode() const { return dragMode_; }
  bool StartDragTask(int x, int y);
  void DragingTask(int x, int y);
  // The drop marker for y: set, or removed when it is already there.
  void InvestDragY(int y);
  void EndDragTask(int x, int y);
  bool StartDragSelect();
  void DragingSelect(int x, int y, int row);
  void EndDragSelect(int x, int y);
  // The inverted 4-pixel band where a task dropped at y would land; none
  // where a drop changes nothing.
  std::optional<gdi::TRect> MarkerBand(int y) const;
  std::optional<int> MarkerY() const { return markerY_; }

  bool CanDragTask() const { return canDragTask_; }
  void SetCanDragTask(bool v) { canDragTask_ = v; }
  vcl::TColor EvenGridColor() const { return evenGridColor_; }
  void SetEvenGridColor(vcl::TColor c);
  vcl::TColor OddGridColor() const { return oddGridColor_; }
  void SetOddGridColor(vcl::TColor c);
  vcl::TColor SelectColor() const { return selectColor_; }
  void SetSelectColor(vcl::TColor c);

  TPrjExpandEvent OnExpand;
  TEndDragTaskEvent OnEndDragTask;

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void Paint() override;
  void DrawCell(int ACol, int ARow, const vcl::TRect& ARect, vcl::TGridDrawState AState) override;
  bool SelectCell(int ACol, int ARow) override;
  bool CanEditShow() const override { return false; }
  std::string GetEditText(int, int) override { return {}; }
  void SetEditText(int, int, const std::string&) override {}
  void TopLeftChanged() override;
  void ColumnMoved(int, int) override {}
  void RowMoved(int, int) override {}
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;

 private:
  struct RowAt {
    int v;      // rows below the header, truncated toward zero
    int row;    // the grid row under y
    bool upper; // in the upper half of that row
  };
  std::optional<RowAt> RowUnder(int y) const;
  void SetMarker(std::optional<int> y);
  void Drop(TVXProject* p, int target);
  friend class TGridPrjDataChangeLink;
  TVXPrjObject* NodeAt(int row) const;
  // The column or row under a client position, -1 when none.
  int HitCell(bool horz, int pos, bool scrolledOwnEnd) const;
  int HitColumn(int x) const { return HitCell(true, x, true); }
  int HitRow(int y) const { return HitCell(false, y, false); }
  bool InBoxZone(int col, int row, int x) const;
  bool AskExpand(TVXPrjObject* node);
  void IndexPress(int row, vcl::TShiftState shift);
  void NamePress(int col, int row, int x, int y);
  void DoubleClickAt(int x, int y);
  void FollowChartTop();
  void Unhook();
  void BindLink(TVXProject* project);
  gdi::HFONT FontFor(int kind);

  TVXProject* ownProject_ = nullptr;
  TVXGantt* gantt_ = nullptr;
  std::unique_ptr<TGridPrjDataChangeLink> link_;
  std::array<int, kColumnMapSize> columnMap_{};
  bool canDragTask_ = true;
  vcl::TColor evenGridColor_ = 0xFFFFFF;
  vcl::TColor oddGridColor_ = 0xEFF1F1;
  vcl::TColor selectColor_ = vcl::clBackground;
  int dragMode_ = 0;
  int dragSourceRow_ = 0;
  std::optional<int> markerY_;
  int selectedColumn_ = 0;
  vcl::TShiftState pressShift_;
  bool inPress_ = false;
  bool reportedBadType_ = false;
  // Fonts made once a paint, by kind (0 plain, 1 underlined, 2 bold).
  std::array<gdi::HFONT, 3> paintFonts_{};
  std::vector<int> selectedRows_;  // extra selected rows, sorted, during a paint
  bool painting_ = false;
};

}  // namespace KWPrjStruct
