#pragma once
// The network chart's layout object, without a window: it lays the shown
// project out on the grid (NCAlignTaskPosition) and routes its links
// (TNCRouter), draws nodes and links through a gdi::Dc, handles the mouse
// in chart coordinates (the expand/fold sign, dragging a node to another
// cell) and finds a node by name. The control (TVXNetChart) supplies the
// metrics and hears back through TNCHost.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vcl/graphics.h"
#include "tools/charts/link_draw.h"
#include "tools/charts/net_chart_box_index.h"
#include "tools/charts/net_chart_layout.h"
#include "tools/charts/net_routing.h"
#include "tools/model/model.h"

namespace KWPrjStruct {

class TNCProject;

// What the layout asks of the control that shows it.
class TNCHost {
 public:
  virtual ~TNCHost() = default;
  // Grid metrics at the current zoom, the task height measured.
  virtual TNCMetrics Metrics() = 0;
  virtual int Zoom() const = 0;  // in eighths
  virtual const vcl::TFont& ChartFont() const = 0;
  virtual void AdjustScrollBar(bool force) = 0;
  virtual void ChartChanged() = 0;  // invalidate the window
  virtual void ShowNavigation() = 0;
  virtual bool IsVisible() const = 0;
  virtual void TaskSelected(TVXProject* project, TVXPrjObject* node) = 0;  // OnTaskSelect
};

// Observer of the shown project: repaints on edits while the project tracks
// them, aligns at the end of the model's outermost update scope (or, when
// the control is hidden then, the next time it is shown), and reports
// selection changes.
class TNCPrjDataChangeLink : public TVXPrjDataChangeLink {
 public:
  TNCPrjDataChangeLink(TVXProject* project, TNCProject* layout) : TVXPrjDataChangeLink(project), Layout(layout) {}
  TNCProject* Layout;  // not owned

  // Every change but a selection may move, add or take away nodes and
  // links: the layout forgets what it worked out from them.
  void BeforeProjectChange() override;
  void AfterProjectChange() override;
  void BeforeTaskChange(TVXPrjObject*) override;
  void AfterTaskChange(TVXPrjObject*) override;
  void BeforeTaskDelete(TVXPrjObject*) override;
  void AfterTaskDelete() override;
  void AfterTaskAdd(TVXPrjObject*) override;
  void BeforeTaskLinkChange(TVXTaskLink*) override;
  void AfterTaskLinkChange(TVXTaskLink*) override;
  void BeforeTaskLinkDelete(TVXTaskLink*) override;
  void AfterTaskLinkAdd(TVXTaskLink*) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void SetSelect(TVXPrjObject* now, TVXPrjObject* before) override;

 private:
  void RepaintWhenTracking();
  int Depth = 0;
};

class TNCProject {
 public:
  enum TMouseAction : std::uint8_t { maNone = 0, maDragTask = 1, maExpandFold = 2 };

  explicit TNCProject(TNCHost* host);
  ~TNCProject();
  TNCProject(const TNCProject&) = delete;
  TNCProject& operator=(const TNCProject&) = delete;

  TVXProject* Project = nullptr;
  bool OwnsProject = true;
  std::unique_ptr<TNCPrjDataChangeLink> ChangeLink;
  bool Busy = false;
  std::uint8_t MouseAction = maNone;
  gdi::TRect DragRect{};  // the cell framed last while a node is dragged
  // Whether the drag has left the pressed cell, so the paint frames DragRect.
  bool DragFrameShown = false;
  // An EndUpdate came while the control was hidden: align when shown.
  bool AlignPending = false;

  // The eighteen node styles, in the order of TNCStyle.
  std::array<TFrameDraw, 18> Styles;
  TFrameDraw& Style(TNCStyle s) { return Styles[static_cast<std::size_t>(s)]; }
  TNCLinkDraw CriticalLinkDraw{1}, LinkDraw{1};

  // Shows another project (not owned); null shows an empty one of its own.
  // Nothing is laid out: AutoAlign follows.
  void SetProject(TVXProject* project);
  // Grid positions, the scroll ranges (forced), then the routes.
  void AutoAlign();
  void AlignTaskPosition();
  // Routes the links; nodes moved by hand are taken as they stand.
  void AlignTaskLinkPosition();
  // Forgets the extent and the paint's index (positions or routes changed
  // other than through this object); both are worked out again when asked.
  void LayoutChanged();

  // Nodes whose box (with the sign's 15 pixels above) meets the rectangle,
  // in outline order, then the links between visible nodes whose route
  // meets it, critical ones first. selectionMarks false leaves the selected
  // node's inverted box out (pictures of the chart, printing). Never throws
  // for an odd node: it is drawn in the warning style and reported once.
  void Draw(gdi::Dc& dc, const gdi::TRect& rect, bool selectionMarks = true);
  void Task_Draw(TVXPrjObject* node, gdi::Dc& dc, bool selectionMarks = true);
  void TaskLink_Draw(TVXTaskLink* link, gdi::Dc& dc);
  // The node's style; an odd node gets the warning style.
  TFrameDraw& ObjectFrameDraw(const TVXPrjObject* node);
  // Kind 2: the drag frame, a green pen 3 pixels wide two pixels outside
  // the rectangle; kinds 0 and 1 draw nothing; others raise
  // "任务框架类型未定义".
  void DrawFrame(gdi::Dc& dc, const gdi::TRect& rect, int kind);

  // NCMaxLeft / NCMaxTop of the shown project, kept from the last change.
  int MaxLeft() const { return Extent().maxLeft; }
  int MaxTop() const { return Extent().maxTop; }

  // Mouse in chart coordinates (button as vcl::TMouseButton).
  void MouseDown(int button, int x, int y);
  void MouseMove(int x, int y);
  void MouseUp(int button, int x, int y);

  // The first visible node of that name becomes the selection; answers its
  // box's centre. Nothing found: no answer, the selection stays.
  std::optional<gdi::TPoint> FindTaskByName(const std::string& name);

  TNCHost* Host() const { return host_; }

 private:
  friend class TNCPrjDataChangeLink;
  struct BusyScope;
  bool StartExpandFold(int x, int y);
  bool StartDragTask(int x, int y);
  void DragingTask(int x, int y);
  void EndDragTask(int x, int y);
  void ReportOnce(const char* problem);
  // Routes from the cells placement just left (AutoAlign); with none the
  // router reads the nodes.
  void AlignTaskLinkPosition(const TNCPlacedOutline& placed);

  // The grid's extent, worked out once after each change.
  struct TExtent {
    bool valid = false;
    int outlineCount = 0;
    int maxLeft = 0;
    int maxTop = 0;
  };
  const TExtent& Extent() const;
  // The boxes a paint culls by, at the metrics they were made with: node
  // boxes (with the sign's 15 pixels) by outline position, route boxes of
  // the drawable links by link position.
  struct TDrawIndex {
    bool valid = false;
    TNCMetrics metrics;
    int outlineCount = 0;
    int linkCount = 0;
    TNCBoxIndex nodes, links;
  };
  void EnsureDrawIndex(const TNCMetrics& m);

  TNCHost* host_;
  TNCPlaceBuffers placing_;   // kept between layouts
  TNCRouterBuffers routing_;
  bool reported_ = false;
  mutable TExtent extent_;
  TDrawIndex index_;
  std::vector<int> hits_;                       // ids of one paint's query
  std::vector<TVXTaskLink*> critical_, plain_;  // links of one paint
};

}  // namespace KWPrjStruct
