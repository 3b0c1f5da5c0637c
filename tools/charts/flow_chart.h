#pragma once
// A small flow chart for module libraries: boxes joined by arrows from each
// box's previous boxes, placed automatically to the right of their
// predecessor on the first free row, selected by a press and moved by
// dragging, in a window that scrolls both ways. Not bound to the project
// model: the caller builds the boxes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/comctrls.h"
#include "platform/vcl/scroll_window.h"

namespace KWPrjStruct {

class TVXFlowChartEx;
using gdi::TColor;

class TVXFlowNodeEx {
 public:
  explicit TVXFlowNodeEx(TVXFlowChartEx* chart) : Chart(chart) {}
  TVXFlowNodeEx(TVXFlowChartEx* chart, std::string id, int x, int y, std::string text)
      : Id(std::move(id)), Text(std::move(text)), X(x), Y(y), Chart(chart) {}

  std::vector<TVXFlowNodeEx*> PrevNodes;  // not owned
  std::string Id;
  std::string Text;
  int X = 0, Y = 0;  // centre, in content coordinates
  TVXFlowChartEx* Chart;

  void AddPrevNode(TVXFlowNodeEx* node);
  void DelPrevNode(int index);
  void DelPrevNode(TVXFlowNodeEx* node);
  bool IsPrevNode(const TVXFlowNodeEx* node) const;
  int GetPrevCount() const { return static_cast<int>(PrevNodes.size()); }
  // Raises the list's range error outside 0 .. count - 1.
  TVXFlowNodeEx* GetPrevNode(int index) const;
  // How many of the chart's boxes list this one as a previous box.
  int GetNextCount() const;
};

using TFlowNodeEvent = std::function<void(TVXFlowNodeEx* pFlowNode)>;

class TVXFlowChartEx : public vcl::TScrollWindow {
 public:
  explicit TVXFlowChartEx(vcl::TComponent* AOwner);
  ~TVXFlowChartEx() override;

  // A box after the selected one (the only one, or none for the first), on
  // the first free row; none when two or more boxes exist and none is selected.
  TVXFlowNodeEx* NewFlowNode();
  // Takes a box built by the caller.
  void AddFlowNode(TVXFlowNodeEx* node);
  int GetNodeCount() const { return static_cast<int>(nodes_.size()); }
  TVXFlowNodeEx* GetFlowNode(int index) const;
  TVXFlowNodeEx* GetFlowNodeById(const std::string& id) const;
  TVXFlowNodeEx* SelectedNode() const { return selected_; }
  void SetSelectedNode(TVXFlowNodeEx* node);
  // Deletes the box and every box downstream of it, each once.
  void DelFlowNode(const std::string& id);
  void DelFlowNode(int index);
  void DelFlowNode(TVXFlowNodeEx* node);
  void Clear();
  int GetYCanUse(int x, int y) const;
  bool IsXYCanUse(int x, int y) const;
  TVXFlowNodeEx* FindFlowNode(int x, int y) const;
  bool IsInFlowNode(const TVXFlowNodeEx* node, int x, int y) const;
  void AdjustScrollBar();
  void AdjustSize() { AdjustScrollBar(); }
  void DrawFlow(gdi::Dc& dc);
  void DrawLineArrow(gdi::Dc& dc, gdi::TPoint from, gdi::TPoint to);
  bool Dragging() const { return drag_ != nullptr; }

  TColor NodeColor() const { return nodeColor_; }
  void SetNodeColor(TColor v);
  TColor LineColor() const { return lineColor_; }
  void SetLineColor(TColor v);
  TColor NodeBorderColor() const { return nodeBorderColor_; }
  void SetNodeBorderColor(TColor v);
  int NodeWidth() const { return nodeWidth_; }
  void SetNodeWidth(int v);  // below 1 ignored
  int NodeHeight() const { return nodeHeight_; }
  void SetNodeHeight(int v);  // below 1 ignored
  int NodeHDis() const { return nodeHDis_; }
  void SetNodeHDis(int v);  // below 2 * ArrowLen ignored
  int NodeVDis() const { return nodeVDis_; }
  void SetNodeVDis(int v);  // negative ignored
  int MarginLen() const { return marginLen_; }
  void SetMarginLen(int v);
  int ArrowLen() const { return arrowLen_; }
  void SetArrowLen(int v);  // below 5, or more than NodeHDis / 2, ignored
  int StepLen = 20;
  std::string DefaultNodeText = "节点";
  vcl::TPopupMenu* NodePopMenu = nullptr;
  TFlowNodeEvent OnFlowNodeClick;
  TFlowNodeEvent OnFlowNodeDblClick;

  static const vcl::TPropTable& ClassPublished();
  const vcl::TPropTable& Published() const override { return ClassPublished(); }

 protected:
  void WMPaint(vcl::TCanvas& Canvas) override;
  void WMHScroll(int ScrollCode, int Pos) override;
  void WMVScroll(int ScrollCode, int Pos) override;
  void MouseWheel(vcl::TShiftState Shift, int WheelDelta, int X, int Y) override;
  void MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void MouseMove(vcl::TShiftState Shift, int X, int Y) override;
  void MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) override;
  void DblClick() override;
  void WMKillFocus() override;
  void Resize() override;

 private:
  void Scroll(int bar, int code, int pos, int line, int page);
  void SetPos(int bar, int pos);
  template <class T>
  void Change(T& field, T v) {
    if (field == v) return;
    field = v;
    Invalidate();
  }

  std::vector<std::unique_ptr<TVXFlowNodeEx>> nodes_;
  TVXFlowNodeEx* selected_ = nullptr;
  TVXFlowNodeEx* drag_ = nullptr;
  gdi::TPoint dragOffset_{};  // the box's centre less the press point
  std::uint32_t lastClick_ = 0;
  int pos_[2] = {0, 0};
  TColor nodeColor_ = 0xF0CAA6, lineColor_ = 0xFF0000, nodeBorderColor_ = 0;
  int nodeWidth_ = 100, nodeHeight_ = 50, nodeHDis_ = 60, nodeVDis_ = 20, marginLen_ = 20, arrowLen_ = 10;
};

}  // namespace KWPrjStruct
