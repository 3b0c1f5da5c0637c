#pragma once
// TDCProject: the double-code chart of one project, without a window. It
// decides how much to rebuild when a project is (re)assigned, lays the
// project out (rows, event numbers, events, arrows, dummies), answers hit
// tests, carries a task being dragged to another row and draws the network
// and the time-scale header into any Dc.
//
// Chart coordinates: x from the time scale, y from the top of the header;
// the row line of row r is at (r + 1) * RowHeight + CalendarHeight. The
// control (TVXDblCode) hands in its fonts and hears back through TDCChartHost.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vcl/graphics.h"
#include "tools/charts/calendar_draw.h"
#include "tools/charts/dc_chart_dummies.h"
#include "tools/charts/dc_chart_layout.h"
#include "tools/charts/dc_lines.h"
#include "tools/charts/task_columns.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

class TDCProject;

// What the layout asks of the control that shows it.
class TDCChartHost {
 public:
  virtual ~TDCChartHost() = default;
  virtual void ChartChanged() = 0;     // repaint the window
  virtual void AdjustScrollBar() = 0;  // recompute both scroll ranges
  // A Dc with the screen's metrics, for measuring text.
  virtual std::unique_ptr<gdi::Dc> GetDrawDc() = 0;
};

// Binds the layout to its project. The chart follows the project only
// through SetProject, so every notification is ignored but one: a task about
// to be deleted stops being dragged and forgets its dragged row.
class TDCPrjDataChangeLink : public TVXPrjDataChangeLink {
 public:
  TDCPrjDataChangeLink(TVXProject* project, TDCProject* layout) : TVXPrjDataChangeLink(project), Layout(layout) {}
  void BeforeTaskDelete(TVXPrjObject* node) override;
  TDCProject* Layout;
};

// How much the last SetProject rebuilt.
enum class TDCRebuild { None, Repaint, Positions, Everything };

class TDCProject {
 public:
  explicit TDCProject(TDCChartHost* host);
  ~TDCProject();
  TDCProject(const TDCProject&) = delete;
  TDCProject& operator=(const TDCProject&) = delete;

  TVXProject* Project = nullptr;
  bool OwnsProject = true;
  std::unique_ptr<TDCPrjDataChangeLink> Link;
  bool Dragging = false;
  int DragStartY = 0;
  int DragLastY = -1;  // y of the feedback band, -1 none
  TVXPrjObject* DragTask = nullptr;
  int EventSpan = 16;
  int BridgeGap = 6;
  TCalendarDraw Calendar;
  int ViewHeight = 0;
  int CalendarHeight = 32;
  int RowHeight = 48;
  TEventDraw EventDraw;
  TTaskLine CriticalDraw, TaskDraw;
  TVirtualLine CriticalVirtualDraw, VirtualDraw;
  TTaskShowString TopShowString, BottomShowString;
  int ScaleTypeUsed = -1;
  std::string OldProjectTaskID;
  vcl::TFont Font;       // the control's font: the header
  vcl::TFont LabelFont;  // the task and link texts

  // Shows the project (not owned); null shows an empty one of its own.
  // Lays out from scratch for another project, another TaskID, a first
  // layout or changed tasks or links (keeping rows the user dragged for the
  // tasks that remain); rebuilds positions for changed dates, durations,
  // plan types or time scale; else only repaints.
  void SetProject(TVXProject* project);
  TDCRebuild LastRebuild() const { return lastRebuild_; }
  // The time range from the project's dates; positions again when the
  // scale's start, type or column width moved; scroll bars; repaint.
  void AutoAlign();
  void AlignTimeScale();
  // Events, arrows and dummies from the rows and numbers in the tasks, with
  // the dates, durations, plan types and links of a table taken since they
  // last changed, or else of the tasks.
  void BuildLayout(const TDCTaskTable* table = nullptr);

  const TDCLayout& Layout() const { return layout_; }
  const TDCDummies& Dummies() const { return dummies_; }
  TDCGeometry Geometry() const { return {CalendarHeight, RowHeight, EventDraw.Radius}; }
  int RowY(int row) const { return Geometry().RowY(row); }
  int RowAt(int y) const { return Geometry().RowAt(y); }
  // Whether the lists describe the project as it is now.
  bool Current() const;

  // Hit tests in chart coordinates (none over a stale layout).
  TVXPrjObject* TaskAt(int x, int y);
  std::optional<tagPOINT> FindTaskByName(const std::string& name);
  // A press on a task selects it and starts dragging it to another row; the
  // row changes on release when the pointer moved more than 10 pixels.
  void BeginDrag(int x, int y);
  void DragMove(int y);
  void EndDrag(int y);
  void CancelDrag();
  // A task (or the summary above it) is about to be deleted: its drag stops,
  // and it and every task below it forget the rows they were dragged to.
  void BeforeTaskDelete(TVXPrjObject* node);
  // Left and right x of the task's span (its free-float window).
  std::pair<int, int> Span(const TVXPrjObject* task) const;

  // The network in or near the rectangle (chart coordinates); with
  // selectionMarks the selected task's band too.
  void Draw(gdi::Dc& dc, int l, int t, int r, int b, bool selectionMarks = true);
  // The header from x, width wide, its scale's lines down the whole chart.
  void DrawCalendar(gdi::Dc& dc, int x, int width);
  // The feedback band of a task being dragged, drawn last by the window's paint.
  void DrawDragBand(gdi::Dc& dc) const;
  int GetTotalWidth() const;
  int GetTotalHeight() const;
  int MaxRow() const { return maxRow_; }

 private:
  struct TFingerprint {
    std::uint64_t structure = 0;  // tasks, links and link types
    std::uint64_t data = 0;       // dates, durations, plan types
  };
  TFingerprint Fingerprint() const;
  void MeasureEvents();
  void ClearLists();
  // Task and event positions by row line (and x within one), from the index;
  // painting takes those near the window and puts them in list order.
  const std::vector<int>& ArrowsByRow() const;
  const std::vector<int>& EventsByRow() const;
  void Repaint() { host_->ChartChanged(); }
  void DrawTaskLabels(gdi::Dc& dc, const TVXPrjObject* task, int left, int right, int y, int cx);
  void DrawLinkLabel(gdi::Dc& dc, const TVXTaskLink* link, const TDCDummy& d);
  std::unique_ptr<gdi::Dc> DrawDc();

  TDCChartHost* host_;
  TDCLayout layout_;
  TDCDummies dummies_;
  std::unique_ptr<TDCIndex> index_;
  bool laidOut_ = false;          // the lists hold a layout of Project
  TFingerprint print_;
  TVXProject* laidOutProject_ = nullptr;
  TDCRebuild lastRebuild_ = TDCRebuild::None;
  int maxRow_ = 0;
  bool dragMoved_ = false;
  // Scale settings the positions were built with.
  TDateTime builtStart_ = 0;
  int builtScale_ = -1, builtColWidth_ = -1;
  // Rows the user dragged tasks to; they survive a layout from scratch.
  std::unordered_map<const TVXPrjObject*, int> draggedRows_;
};

}  // namespace KWPrjStruct
