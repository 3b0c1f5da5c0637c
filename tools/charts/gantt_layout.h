#pragma once
// The Gantt chart's layout and drawing, without a window: rows of the
// project's outline under a time scale, bar styles by status and schedule,
// labels, links, row lines, the progress line and the state-date line, the
// hit test of a press and the date range of the chart.
//
// Chart coordinates: x from the time scale, y from the top of the header;
// row r spans CalendarHeight + r * RowHeight .. + RowHeight. The control
// (TVXGantt) hands in its settings through View and hears back through
// TGanttHost.

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/graphics.h"
#include "tools/charts/bar_draw.h"
#include "tools/charts/calendar_draw.h"
#include "tools/charts/link_draw.h"
#include "tools/charts/net_chart_flat_map.h"
#include "tools/charts/task_columns.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

class TGTProject;

// What the layout asks of the control that shows it.
class TGanttHost {
 public:
  virtual ~TGanttHost() = default;
  virtual void ChartChanged() = 0;        // invalidate the window
  virtual void AdjustScrollBar() = 0;     // recompute both scroll ranges
  virtual bool IsVisible() const = 0;     // the control's Visible
  virtual void TaskSelected(TVXProject* project, TVXPrjObject* node) = 0;  // OnTaskSelect
};

enum TStateDateType : std::uint8_t { sdtProject = 0, sdtToday = 1, sdtManual = 2 };

// The control's settings the layout reads.
struct TGanttView {
  int RowHeight = 24;
  int CalendarHeight = 32;
  vcl::TFont Font;
  bool ShowLine = true;
  bool ShowProgressLine = false;
  bool ShowPgViewLine = false;
  TColor ProgressLineColor = 0x008000;
  TColor PgViewLineColor = 0x0000FF;
  std::uint8_t StateDateType = sdtProject;
  TDateTime ManualStateDate = 0;
  int HorzPos = 0;  // scroll positions: the view's offset in chart pixels
  int VertPos = 0;
};

// Observer of the shown project: re-aligns or repaints as the model changes.
class TGTPrjDataChangeLink : public TVXPrjDataChangeLink {
 public:
  TGTPrjDataChangeLink(TVXProject* project, TGTProject* layout) : TVXPrjDataChangeLink(project), Layout(layout) {}
  TGTProject* Layout;

  void AfterProjectChange() override;
  void AfterTaskChange(TVXPrjObject* node) override;
  void AfterTaskDelete() override;
  void AfterTaskAdd(TVXPrjObject* node) override;
  void AfterTaskLinkChange(TVXTaskLink* link) override;
  void AfterTaskLinkAdd(TVXTaskLink* link) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void SetSelect(TVXPrjObject* now, TVXPrjObject* before) override;

 private:
  bool Ignoring() const;
  bool VisibleOrTracking() const;
};

// Links by the rows they span, so that a paint finds the links meeting the
// view without a scan of every link. It hears every link added or deleted
// and is rebuilt from the project's link list before its next use.
class TGanttLinkIndex : public TIteratorBase {
 public:
  explicit TGanttLinkIndex(TVXProject* project) : TIteratorBase(project) {}
  // The links with both ends in rows whose span meets [first, last], in the
  // project's link order.
  void Meeting(int first, int last, std::vector<TVXTaskLink*>& out);
  void Invalidate() { dirty_ = true; }

  void OnTaskAdd(TVXPrjObject*) override { dirty_ = true; }
  void OnTaskDelete(TVXPrjObject*) override { dirty_ = true; }
  void OnTaskLinkAdd(TVXTaskLink*) override { dirty_ = true; }
  void OnTaskLinkDelete(TVXTaskLink*) override { dirty_ = true; }
  void OnClear() override { dirty_ = true; }

 private:
  struct Entry {
    int lo, hi;
    std::uint64_t serial;
    TVXTaskLink* link;
  };
  static constexpr int kBlock = 64;
  void Rebuild();
  bool dirty_ = true;
  std::vector<Entry> entries_;   // by lo
  std::vector<int> blockMaxHi_;  // largest hi of each block of kBlock entries
};

// The width of one kind of label per node, kept from one layout to the
// next: measuring every label was most of a layout's cost, and a plan's
// labels mostly stay as they were. A kept width holds while the node's
// EditCount is unchanged when the template shows only fields that count in
// it; otherwise, or once the count moved, the label is filled in again and
// measured only when its text differs from the one kept.
class TLabelWidths {
 public:
  // Ready for a layout's rows of this template in this font: what was kept
  // for another font or template is forgotten.
  void Begin(const gdi::LogFont& font, const TTaskShowString& shown);
  // The width of the node's label (Begin's template) in Begin's font;
  // scratch holds the text when it had to be filled in.
  int Width(TVXPrjObject& node, std::string& scratch);
  void Forget();

 private:
  struct Kept {
    std::uint32_t edits = 0;  // the node's EditCount when measured
    std::int32_t width = -1;  // -1: not measured yet
    std::uint32_t text = 0;   // in texts_
  };
  // Nodes come from a pool, on cache lines, in about the order rows show
  // them: keyed by the line's number, a layout walks the slots in order.
  struct NodeLineHash {
    std::size_t operator()(const TVXPrjObject* node) const {
      return static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(node) >> 6);
    }
  };
  gdi::LogFont font_{};
  TTaskShowString shown_;
  bool followsEdits_ = false;
  TNCFlatMap<const TVXPrjObject*, Kept, NodeLineHash> kept_;
  std::vector<std::string> texts_;  // apart, so that a check by count reads only the slots
};

// The front and late label widths of one project's nodes, forgotten when
// nodes are deleted (however they go), so that a new node at a deleted
// one's address is never taken for it.
class TGanttLabels : public TIteratorBase {
 public:
  explicit TGanttLabels(TVXProject* project) : TIteratorBase(project) {}
  TLabelWidths Front, Late;
  void Forget() {
    Front.Forget();
    Late.Forget();
  }

  void OnTaskAdd(TVXPrjObject*) override {}
  void OnTaskDelete(TVXPrjObject*) override { Forget(); }
  void OnTaskLinkAdd(TVXTaskLink*) override {}
  void OnTaskLinkDelete(TVXTaskLink*) override {}
  void OnClear() override { Forget(); }
};

class TGTProject {
 public:
  struct TObjDrawInfo {
    int PlanLeft = 0, PlanRight = 0, FactLeft = 0, FactRight = 0, CentreY = 0;
  };

  explicit TGTProject(TGanttHost* host);
  ~TGTProject();
  TGTProject(const TGTProject&) = delete;
  TGTProject& operator=(const TGTProject&) = delete;

  TVXProject* Project = nullptr;
  bool OwnsProject = true;
  std::unique_ptr<TGTPrjDataChangeLink> ChangeLink;
  bool Busy = false;
  TDateTime StateDate = 0;
  TGanttView View;

  T2BarDraw NotStartDraw, CriticalNotStartDraw, StartedDraw, CriticalStartedDraw, OveredDraw, CriticalOveredDraw,
      AbstractDraw, MarkerDraw, ForeignNotStartDraw, CriticalForeignNotStartDraw, ForeignStartedDraw,
      CriticalForeignStartedDraw, ForeignOveredDraw, CriticalForeignOveredDraw, ForeignAbstractDraw,
      ForeignMarkerDraw, ForeignProjectDraw;
  TColor OnScheduleColor = 0x008000, ForeignOnScheduleColor = 0x80C080;
  TColor AheadScheduleColor = 0xFF0000, ForeignAheadScheduleColor = 0xFF8080;
  TColor BehindScheduleColor = 0x0000FF, ForeignBehindScheduleColor = 0x8080FF;
  TCalendarDraw Calendar;
  TGTLinkDraw CriticalLinkDraw, NormalLinkDraw;
  TTaskShowString FrontShowString, LateShowString;

  // Shows another project (not owned); null shows a new empty one of its own.
  void SetProject(TVXProject* project);
  // The date range from the visible rows, the state date and the label widths.
  void AutoAlign();
  int AutoAlignRuns() const { return autoAligns_; }

  // Rows meeting the rectangle (chart coordinates, top below the header),
  // then the links meeting those rows. Never throws for an odd row.
  void Draw(gdi::Dc& dc, const gdi::TRect& rect);
  void DrawCalendar(gdi::Dc& dc, int x, int width, int lineLength);
  void DrawHLine(gdi::Dc& dc, const gdi::TRect& rect);
  void DrawProgressLine(gdi::Dc& dc, const gdi::TRect& rect);
  void DrawPgViewLine(gdi::Dc& dc, const gdi::TRect& rect);
  void Task_Draw(TVXPrjObject* node, gdi::Dc& dc);
  void TaskLink_Draw(TVXTaskLink* link, gdi::Dc& dc);

  // The node's style with its schedule colours set: a copy, the configured
  // styles stay as they are. Raises "任务类型错误" for the project node,
  // "任务状态错误" for an unknown status, "任务类型未定义" for an unknown type.
  T2BarDraw ObjectBarDraw(TVXPrjObject* node) const;
  void ObjectDrawInfo(TObjDrawInfo& info, TVXPrjObject* node) const;
  gdi::TPoint StatePointByObject(TVXPrjObject* node) const;
  void SetStateDate();

  // Press in chart coordinates: selects the row's node when the day under
  // x lies in its plan or actual span.
  void MouseDown(int button, int x, int y);
  void MouseMove(int, int) {}
  void MouseUp(int, int, int) {}

  int YAtRow(int y) const;
  TVXPrjObject* YAtTask(int y) const;
  TDateTime XAtDay(int x) const { return Calendar.XAtDay(x); }
  int GetDayLeft(TDateTime d) const { return Calendar.GetDayLeft(d); }
  int GetDayRight(TDateTime d) const { return Calendar.GetDayRight(d); }
  TVXPrjObject* GetTopTask() const;
  TDateTime GetLeftDay() const { return XAtDay(View.HorzPos); }
  int RowCount() const;

  TGanttHost* Host() const { return host_; }
  // Update scopes of the model around the outermost of which AutoAlign runs once.
  int UpdateDepth = 0;

 private:
  friend class TGTPrjDataChangeLink;
  struct BusyScope;
  T2BarDraw RowStyle(TVXPrjObject* node);
  void ReportOnce(const std::string& what);
  TGanttHost* host_;
  std::unique_ptr<TGanttLinkIndex> links_;
  std::vector<TVXTaskLink*> meeting_;
  std::unique_ptr<TGanttLabels> labels_;
  int autoAligns_ = 0;
  bool reported_ = false;
};

}  // namespace KWPrjStruct
