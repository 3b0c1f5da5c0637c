/*
 * A scrolling window of boxes joined by arrows, where each box lists the boxes before it and the
 * chart owns every box through nodes_. New boxes chain from the selected box, and deleting a box
 * takes everything downstream of it too. Painting shifts the viewport by pos_, so boxes keep
 * content coordinates and each mouse point has the scroll position added. The selected_ and drag_
 * pointers are shared by the mouse handlers, the drawing and the scroll adjustment. MouseDown
 * picks the box and starts a drag, MouseMove drags it once the delay has passed, and MouseUp,
 * DblClick or lost focus end the drag.
 */
#include "tools/charts/flow_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/exception.h"
#include "platform/vcl/forms.h"
#include "platform/win/window.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {
// A press must be at least this many milliseconds old before mouse moves shift the box, so a plain
// click does not nudge it.
constexpr std::uint32_t kDragDelayMs = 100;
// A bound hi below lo counts as lo, so an empty range gives lo: Clamp(5, 0, -3) is 0.
int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(v, std::max(lo, hi))); }
}  // namespace

// ---------------------------------------------------------------- node

void TVXFlowNodeEx::AddPrevNode(TVXFlowNodeEx* node) {
  // Duplicates are not refused; a box listed twice gets two arrows.
  PrevNodes.push_back(node);
  if (Chart) Chart->Invalidate();
}

// An index out of range is ignored here, while GetPrevNode throws for it.
void TVXFlowNodeEx::DelPrevNode(int index) {
  if (index < 0 || index >= GetPrevCount()) return;
  PrevNodes.erase(PrevNodes.begin() + index);
  if (Chart) Chart->Invalidate();
}

void TVXFlowNodeEx::DelPrevNode(TVXFlowNodeEx* node) {
  auto it = std::find(PrevNodes.begin(), PrevNodes.end(), node);
  if (it != PrevNodes.end()) DelPrevNode(static_cast<int>(it - PrevNodes.begin()));
}

bool TVXFlowNodeEx::IsPrevNode(const TVXFlowNodeEx* node) const {
  return std::find(PrevNodes.begin(), PrevNodes.end(), node) != PrevNodes.end();
}

TVXFlowNodeEx* TVXFlowNodeEx::GetPrevNode(int index) const {
  if (index < 0 || index >= GetPrevCount())
    throw sys::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return PrevNodes[static_cast<std::size_t>(index)];
}

// Counts, by a scan over every box of the chart, those that list this one as a predecessor; a box
// listing it twice counts once, and a box with no chart has none.
int TVXFlowNodeEx::GetNextCount() const {
  if (!Chart) return 0;
  int n = 0;
  for (int i = 0; i < Chart->GetNodeCount(); ++i)
    if (Chart->GetFlowNode(i)->IsPrevNode(this)) ++n;
  return n;
}

// ---------------------------------------------------------------- chart

TVXFlowChartEx::TVXFlowChartEx(vcl::TComponent* AOwner) : vcl::TScrollWindow(AOwner) {
  DoubleBuffered = true;
  SetColor(0xFFFFFF);
  SetBounds(Left(), Top(), 200, 180);
  AdjustScrollBar();
}

TVXFlowChartEx::~TVXFlowChartEx() = default;

TVXFlowNodeEx* TVXFlowChartEx::NewFlowNode() {
  TVXFlowNodeEx* prev = nullptr;
  // With one box that box is the predecessor; with more, only the selected one is, and without a
  // selection no box is made. With no boxes the new one goes to the top-left corner.
  if (nodes_.size() == 1)
    prev = nodes_.front().get();
  else if (nodes_.size() > 1) {
    if (!selected_) return nullptr;
    prev = selected_;
  }
  // A number no box has: one more than the largest in use.
  long long largest = 0;
  for (const auto& n : nodes_) {
    const std::string& id = n->Id;
    // Only ids of digits alone and under 18 characters count, so stoll cannot overflow; ids "3",
    // "7" and "A9" give the new id "8".
    if (!id.empty() && id.size() < 18 && std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
      largest = std::max(largest, std::stoll(id));
  }
  const std::string id = std::to_string(largest + 1);
  auto node = std::make_unique<TVXFlowNodeEx>(this, id, 0, 0, DefaultNodeText + id);
  if (prev) {
    // One column to the right of its predecessor, in the first free row at or below the
    // predecessor's.
    node->PrevNodes.push_back(prev);
    node->X = prev->X + nodeHDis_ + nodeWidth_;
    node->Y = GetYCanUse(node->X, prev->Y);
  } else {
    node->X = nodeWidth_ / 2 + marginLen_;
    node->Y = nodeHeight_ / 2 + marginLen_;
  }
  // Selected before it is added, so the scroll adjustment in AddFlowNode, which then finds it in
  // nodes_, brings it into view.
  TVXFlowNodeEx* raw = node.release();
  SetSelectedNode(raw);
  AddFlowNode(raw);
  return raw;
}

void TVXFlowChartEx::AddFlowNode(TVXFlowNodeEx* node) {
  if (!node) return;
  // Chart is set before the box is stored, so its own later changes repaint this chart.
  node->Chart = this;
  nodes_.emplace_back(node);
  // The first box becomes the selection when there is none.
  if (nodes_.size() == 1 && !selected_) selected_ = node;
  Invalidate();
  AdjustScrollBar();
}

TVXFlowNodeEx* TVXFlowChartEx::GetFlowNode(int index) const {
  return index >= 0 && index < GetNodeCount() ? nodes_[static_cast<std::size_t>(index)].get() : nullptr;
}

TVXFlowNodeEx* TVXFlowChartEx::GetFlowNodeById(const std::string& id) const {
  for (const auto& n : nodes_)
    if (n->Id == id) return n.get();
  return nullptr;
}

void TVXFlowChartEx::SetSelectedNode(TVXFlowNodeEx* node) {
  if (node == selected_) return;
  selected_ = node;
  Invalidate();
  AdjustScrollBar();
}

void TVXFlowChartEx::DelFlowNode(const std::string& id) { DelFlowNode(GetFlowNodeById(id)); }
void TVXFlowChartEx::DelFlowNode(int index) { DelFlowNode(GetFlowNode(index)); }

void TVXFlowChartEx::DelFlowNode(TVXFlowNodeEx* node) {
  if (!node) return;
  // Everything downstream, found without recursion over the successor lists
  // built once; cycles end at boxes seen.
  std::unordered_map<const TVXFlowNodeEx*, std::vector<const TVXFlowNodeEx*>> next;
  for (const auto& m : nodes_)
    for (const TVXFlowNodeEx* p : m->PrevNodes) next[p].push_back(m.get());
  std::unordered_set<const TVXFlowNodeEx*> doomed{node};
  std::vector<const TVXFlowNodeEx*> pending{node};
  while (!pending.empty()) {
    const TVXFlowNodeEx* n = pending.back();
    pending.pop_back();
    const auto found = next.find(n);
    if (found == next.end()) continue;
    for (const TVXFlowNodeEx* m : found->second)
      if (doomed.insert(m).second) pending.push_back(m);
  }
  // Both pointers are cleared before the boxes are freed. Any box whose predecessor is doomed is
  // doomed too, so no PrevNodes list that remains points at a freed box.
  if (doomed.count(selected_)) selected_ = nullptr;
  if (doomed.count(drag_)) drag_ = nullptr;
  std::erase_if(nodes_, [&](const std::unique_ptr<TVXFlowNodeEx>& n) { return doomed.count(n.get()) != 0; });
  Invalidate();
  AdjustScrollBar();
}

void TVXFlowChartEx::Clear() {
  nodes_.clear();
  selected_ = drag_ = nullptr;
  AdjustScrollBar();
  Invalidate();
}

// A spot is taken when it lies within a whole width and height of any centre, edges included: with
// width 100 and a box at X 0, x 100 is refused and x 101 is free.
bool TVXFlowChartEx::IsXYCanUse(int x, int y) const {
  for (const auto& n : nodes_)
    if (std::abs(n->X - x) <= nodeWidth_ && std::abs(n->Y - y) <= nodeHeight_) return false;
  return true;
}

int TVXFlowChartEx::GetYCanUse(int x, int y) const {
  // The step is at least one pixel (heights below 1 and negative gaps are refused).
  const int step = std::max(1, nodeVDis_ + nodeHeight_);
  while (!IsXYCanUse(x, y)) y += step;
  return y;
}

bool TVXFlowChartEx::IsInFlowNode(const TVXFlowNodeEx* node, int x, int y) const {
  // Half sizes with strict comparisons, so the border line itself lies outside the box; the point
  // is in content coordinates.
  return node && std::abs(node->X - x) < nodeWidth_ / 2 && std::abs(node->Y - y) < nodeHeight_ / 2;
}

TVXFlowNodeEx* TVXFlowChartEx::FindFlowNode(int x, int y) const {
  // Where boxes overlap, the first one in nodes_ order is found.
  for (const auto& n : nodes_)
    if (IsInFlowNode(n.get(), x, y)) return n.get();
  return nullptr;
}

void TVXFlowChartEx::SetPos(int bar, int pos) {
  pos_[bar] = pos;
  vcl::TScrollInfo si{vcl::SIF_POS | vcl::SIF_DISABLENOSCROLL, 0, 0, 0, pos, 0};
  SetScrollInfo(bar, si);
}

// The range ends at the farthest box edge plus the margin, less the client size; it is negative
// when everything fits, and the clamp below then gives position 0. A box at X 500 with width 100,
// margin 20 and client width 400 gives 500+50+20-400 = 170.
void TVXFlowChartEx::AdjustScrollBar() {
  int maxX = 0, maxY = 0;
  for (const auto& n : nodes_) {
    maxX = std::max(maxX, n->X);
    maxY = std::max(maxY, n->Y);
  }
  const int hMax = maxX + nodeWidth_ / 2 + marginLen_ - ClientWidth();
  const int vMax = maxY + nodeHeight_ / 2 + marginLen_ - ClientHeight();
  // While a box is dragged the view stays where it is; otherwise the
  // selected box is brought to the right and bottom edges.
  if (selected_ && !drag_) {
    pos_[vcl::SB_HORZ] = selected_->X + nodeWidth_ / 2 + marginLen_ - ClientWidth();
    pos_[vcl::SB_VERT] = selected_->Y + nodeHeight_ / 2 + marginLen_ - ClientHeight();
  }
  pos_[vcl::SB_HORZ] = std::max(0, std::min(pos_[vcl::SB_HORZ], hMax));
  pos_[vcl::SB_VERT] = std::max(0, std::min(pos_[vcl::SB_VERT], vMax));
  vcl::TScrollInfo h{vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, hMax, 0, pos_[vcl::SB_HORZ], 0};
  SetScrollInfo(vcl::SB_HORZ, h);
  vcl::TScrollInfo v{vcl::SIF_ALL | vcl::SIF_DISABLENOSCROLL, 0, vMax, 0, pos_[vcl::SB_VERT], 0};
  SetScrollInfo(vcl::SB_VERT, v);
}

// A filled triangle with its tip at to, whose back corners lie arrowLen_ back along the line and
// half of that to either side. Pointing right, the corners are at (to.x-l, to.y±l/2); the fourth
// point repeats the tip.
void TVXFlowChartEx::DrawLineArrow(gdi::Dc& dc, gdi::TPoint from, gdi::TPoint to) {
  const double l = arrowLen_;
  const double a = std::atan2(to.y - from.y, to.x - from.x), c = std::cos(a), s = std::sin(a);
  const gdi::TPoint head[4] = {
      to,
      {to.x + static_cast<int>(-l * c - 0.5 * l * s), to.y + static_cast<int>(-l * s + 0.5 * l * c)},
      {to.x + static_cast<int>(-l * c + 0.5 * l * s), to.y - static_cast<int>(0.5 * l * c + l * s)},
      to};
  dc.Polygon(head, 4);
}

void TVXFlowChartEx::DrawFlow(gdi::Dc& dc) {
  if (nodes_.empty()) return;
  const int hw = nodeWidth_ / 2, hh = nodeHeight_ / 2;
  {
    gdi::SelectGuard font(dc, CreateFontByTFont(Font()));
    gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(gdi::ColorToRGB(nodeColor_)));
    gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 2, gdi::ColorToRGB(nodeBorderColor_)));
    for (const auto& n : nodes_) {
      const gdi::TPoint box[4] = {{n->X - hw, n->Y - hh}, {n->X + hw, n->Y - hh}, {n->X + hw, n->Y + hh},
                                  {n->X - hw, n->Y + hh}};
      dc.Polygon(box, 4);
      // The text's height is measured in a large rectangle, then the text is drawn centred on the
      // box's middle.
      gdi::TRect measure{0, 0, 1000, 1000};
      dc.DrawText(n->Text, measure, gdi::DT_CENTER | gdi::DT_CALCRECT);
      const int t = measure.Height();
      gdi::TRect r{n->X - hw, n->Y - t / 2, n->X + hw, n->Y + t / 2};
      dc.DrawText(n->Text, r, gdi::DT_CENTER);
    }
  }
  // Drawn after the boxes, so the inversion covers the box and its text alike.
  if (selected_) dc.InvertRect({selected_->X - hw, selected_->Y - hh, selected_->X + hw, selected_->Y + hh});
  const gdi::COLORREF line = gdi::ColorToRGB(lineColor_);
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, line));
  // The brush in the line colour fills the arrowheads.
  gdi::SelectGuard brush(dc, gdi::CreateSolidBrush(line));
  for (const auto& n : nodes_) {
    for (const TVXFlowNodeEx* p : n->PrevNodes) {
      // Each arrow runs from the middle of the predecessor's right edge to the middle of this
      // box's left edge.
      const gdi::TPoint from{p->X + hw, p->Y}, to{n->X - hw, n->Y};
      dc.MoveToEx(from.x, from.y);
      dc.LineTo(to.x, to.y);
      DrawLineArrow(dc, from, to);
    }
  }
}

void TVXFlowChartEx::WMPaint(vcl::TCanvas& Canvas) {
  gdi::Dc* dc = Canvas.Handle();
  if (!dc) return;
  dc->SetBkMode(gdi::TRANSPARENT);
  // Shifting the origin by the scroll position lets DrawFlow draw in content coordinates; it is
  // reset afterwards for whatever paints next.
  dc->SetViewportOrgEx(-pos_[vcl::SB_HORZ], -pos_[vcl::SB_VERT]);
  DrawFlow(*dc);
  dc->SetViewportOrgEx(0, 0);
}

void TVXFlowChartEx::Scroll(int bar, int code, int pos, int line, int page) {
  vcl::TScrollInfo si{vcl::SIF_ALL};
  GetScrollInfo(bar, si);
  int p = pos_[bar];
  // Line and page sizes come from the caller; codes not listed change nothing, and every result is
  // clamped to the bar's range.
  switch (code) {
    case vcl::SB_LINEUP: p -= line; break;
    case vcl::SB_LINEDOWN: p += line; break;
    case vcl::SB_PAGEUP: p -= page; break;
    case vcl::SB_PAGEDOWN: p += page; break;
    case vcl::SB_THUMBPOSITION:
    case vcl::SB_THUMBTRACK: p = pos; break;
    case vcl::SB_TOP: p = si.nMin; break;
    case vcl::SB_BOTTOM: p = si.nMax; break;
    default: return;
  }
  SetPos(bar, Clamp(p, si.nMin, si.nMax));
  Invalidate();
}

void TVXFlowChartEx::WMHScroll(int code, int pos) { Scroll(vcl::SB_HORZ, code, pos, StepLen, ClientWidth()); }
void TVXFlowChartEx::WMVScroll(int code, int pos) { Scroll(vcl::SB_VERT, code, pos, StepLen, ClientHeight()); }

void TVXFlowChartEx::MouseWheel(vcl::TShiftState Shift, int WheelDelta, int X, int Y) {
  vcl::TScrollWindow::MouseWheel(Shift, WheelDelta, X, Y);
  // Turned away from the user: the view moves up, as everywhere else.
  vcl::TScrollInfo si{vcl::SIF_RANGE};
  GetScrollInfo(vcl::SB_VERT, si);
  // A turn of 120 with WHEEL_DELTA 120 moves the view up by StepLen.
  SetPos(vcl::SB_VERT, Clamp(pos_[vcl::SB_VERT] - WheelDelta * StepLen / vcl::WHEEL_DELTA, si.nMin, si.nMax));
  Invalidate();
}

void TVXFlowChartEx::MouseDown(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  const int cx = X + pos_[vcl::SB_HORZ], cy = Y + pos_[vcl::SB_VERT];
  // Pressing the selected box starts a drag at once, without passing the press on or repainting.
  if (selected_ && IsInFlowNode(selected_, cx, cy)) {
    drag_ = selected_;
    dragOffset_ = {drag_->X - cx, drag_->Y - cy};
  } else {
    vcl::TScrollWindow::MouseDown(Button, Shift, X, Y);
    drag_ = FindFlowNode(cx, cy);
    if (drag_) {
      // Set directly rather than through SetSelectedNode, so a press does not scroll the view to
      // the box. A press that misses keeps the selection and leaves drag_ empty.
      selected_ = drag_;
      dragOffset_ = {drag_->X - cx, drag_->Y - cy};
    }
    SetFocus();
    Invalidate();
  }
  if (Button != vcl::mbLeft) return;
  // Only the left button stamps the time the drag delay counts from.
  lastClick_ = win::GetTickCount();
  // Also after a press that missed every box, with the selection kept.
  if (selected_ && OnFlowNodeClick) OnFlowNodeClick(selected_);
}

void TVXFlowChartEx::MouseMove(vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseMove(Shift, X, Y);
  // The difference taken as 32 unsigned bits stays right across the tick counter's wrap.
  if (!drag_ || static_cast<std::uint32_t>(win::GetTickCount() - lastClick_) < kDragDelayMs) return;
  // The box keeps the point pressed under the mouse.
  const int cx = X + pos_[vcl::SB_HORZ], cy = Y + pos_[vcl::SB_VERT];
  // The centre stays at least half a box plus the margin from the top and left. With drag_ set,
  // the scroll adjustment keeps the view where it is.
  drag_->X = std::max(cx + dragOffset_.x, nodeWidth_ / 2 + marginLen_);
  drag_->Y = std::max(cy + dragOffset_.y, nodeHeight_ / 2 + marginLen_);
  Invalidate();
  AdjustScrollBar();
}

void TVXFlowChartEx::MouseUp(vcl::TMouseButton Button, vcl::TShiftState Shift, int X, int Y) {
  vcl::TScrollWindow::MouseUp(Button, Shift, X, Y);
  // Any button ends a drag; the right button also opens the menu at the cursor's screen position
  // when a box is selected.
  drag_ = nullptr;
  if (Button == vcl::mbRight && NodePopMenu && selected_) {
    const vcl::TPoint at = vcl::Mouse->CursorPos();
    NodePopMenu->Popup(at.x, at.y);
  }
}

void TVXFlowChartEx::DblClick() {
  vcl::TScrollWindow::DblClick();
  drag_ = nullptr;
  if (OnFlowNodeDblClick && selected_) OnFlowNodeDblClick(selected_);
}

// Losing focus ends a drag, so a release that reaches another window does not leave the box
// following the mouse.
void TVXFlowChartEx::WMKillFocus() { drag_ = nullptr; }

void TVXFlowChartEx::Resize() {
  vcl::TScrollWindow::Resize();
  AdjustScrollBar();
}

void TVXFlowChartEx::SetNodeColor(TColor v) { Change(nodeColor_, v); }
void TVXFlowChartEx::SetLineColor(TColor v) { Change(lineColor_, v); }
void TVXFlowChartEx::SetNodeBorderColor(TColor v) { Change(nodeBorderColor_, v); }
// Values below the limits are refused without notice.
void TVXFlowChartEx::SetNodeWidth(int v) {
  if (v >= 1) Change(nodeWidth_, v);
}
void TVXFlowChartEx::SetNodeHeight(int v) {
  if (v >= 1) Change(nodeHeight_, v);
}
void TVXFlowChartEx::SetNodeVDis(int v) {
  if (v >= 0) Change(nodeVDis_, v);
}
void TVXFlowChartEx::SetMarginLen(int v) { Change(marginLen_, v); }
void TVXFlowChartEx::SetNodeHDis(int v) {
  // The gap between columns must hold two arrowheads; with a gap of 60 and arrows of 10, arrows of
  // 40 are refused until the gap is 80 or more.
  if (v >= 2 * arrowLen_) Change(nodeHDis_, v);
}
void TVXFlowChartEx::SetArrowLen(int v) {
  if (v >= 5 && nodeHDis_ >= 2 * v) Change(arrowLen_, v);
}

const vcl::TPropTable& TVXFlowChartEx::ClassPublished() {
  // Built once on first use, on top of TWinControl's table; the defaults are given as text.
  static const vcl::TPropTable table = [] {
    using C = TVXFlowChartEx;
    vcl::TPropTable t("TVXFlowChartEx", &vcl::TWinControl::ClassPublished());
    t.Add(vcl::IntProp<C>("NodeColor", "TColor", "0xF0CAA6", &C::NodeColor, &C::SetNodeColor));
    t.Add(vcl::IntProp<C>("LineColor", "TColor", "0xFF0000", &C::LineColor, &C::SetLineColor));
    t.Add(vcl::IntProp<C>("NodeBorderColor", "TColor", "0", &C::NodeBorderColor, &C::SetNodeBorderColor));
    t.Add(vcl::IntProp<C>("NodeWidth", "int", "100", &C::NodeWidth, &C::SetNodeWidth));
    t.Add(vcl::IntProp<C>("NodeHeight", "int", "50", &C::NodeHeight, &C::SetNodeHeight));
    t.Add(vcl::IntProp<C>("NodeHDis", "int", "60", &C::NodeHDis, &C::SetNodeHDis));
    t.Add(vcl::IntProp<C>("NodeVDis", "int", "20", &C::NodeVDis, &C::SetNodeVDis));
    t.Add(vcl::IntProp<C>("MarginLen", "int", "20", &C::MarginLen, &C::SetMarginLen));
    t.Add(vcl::IntProp<C>("ArrowLen", "int", "10", &C::ArrowLen, &C::SetArrowLen));
    return t;
  }();
  return table;
}

}  // namespace KWPrjStruct
