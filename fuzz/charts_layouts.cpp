// Any plan laid out as a network: bytes become an outline of tasks and
// summaries, folds, links of every type (self links and cycles included),
// grid metrics and dragged cells. Placement must end with every outline
// node in a cell, and routing with every link between two outline nodes
// in cells routed, no route longer than six points and bridges sorted; a
// window of the chart, before and after a deletion, draws what a scan of
// every node and link draws.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/gdi/metafile.h"
#include "tools/charts/net_chart_layout.h"
#include "tools/charts/net_chart_project.h"
#include "tools/charts/net_routing.h"
#include "tools/charts/testing/net_chart_host.h"
#include "tools/charts/testing/net_chart_paint_scan.h"
#include "tools/model/project.h"

namespace {

using namespace KWPrjStruct;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : Data(data), Size(size) {}
  bool Empty() const { return Pos >= Size; }
  int Next() { return Pos < Size ? Data[Pos++] : 0; }

 private:
  const std::uint8_t* Data;
  std::size_t Size;
  std::size_t Pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  TVXProject project;
  TNCMetrics m;
  m.TaskWidth = 1 + in.Next();
  m.TaskHeight = 1 + in.Next();
  m.ColDistance = in.Next();
  m.RowDistance = in.Next();

  std::vector<TVXPrjObject*> nodes;
  std::vector<TVXPrjObject*> summaries{&project};
  const int count = in.Next() % 64;
  for (int i = 0; i < count; ++i) {
    const int b = in.Next();
    TVXPrjObject* parent = summaries[static_cast<std::size_t>(b >> 1) % summaries.size()];
    TVXPrjObject* n = parent->InsertChild(parent->ChildCount(), (b & 1) ? ttAbstractTask : ttTask);
    n->SetTaskID("T" + std::to_string(i));
    nodes.push_back(n);
    if (b & 1) summaries.push_back(n);
  }
  for (int row = 0; row < project.ExpandFoldIterator.Count(); ++row) project.ExpandFoldIterator.Expand(row);
  std::vector<TVXTaskLink*> links;
  for (int k = in.Next(); k > 0 && !nodes.empty() && !in.Empty(); --k) {
    TVXPrjObject* s = nodes[static_cast<std::size_t>(in.Next()) % nodes.size()];
    TVXPrjObject* p = nodes[static_cast<std::size_t>(in.Next()) % nodes.size()];
    const int type = in.Next();
    if (s->GetType() != ttTask || p->GetType() != ttTask) continue;
    if (TVXTaskLink* l = s->AddFrontTaskImpl(p->TaskID)) l->SetType(static_cast<TFrontType>(1 + type % 4));
  }
  TExpandFoldIterator& outline = project.ExpandFoldIterator;
  for (int k = in.Next() % 8; k > 0 && outline.Count() > 0; --k) {
    const int row = in.Next() % outline.Count();
    if (outline.CanExpandFold(row)) outline.Fold(row);
  }

  NCAlignTaskPosition(project);
  for (int i = 0; i < outline.Count(); ++i)
    if (outline[i]->ChartLeft < 0 || outline[i]->ChartTop < 0) std::abort();
  if (m.TaskWidth + m.ColDistance <= 0 || m.TaskHeight + m.RowDistance <= 0) return 0;

  // Drags: a node moved to a cell within the grid and one beyond it, as a
  // drop is clamped to.
  for (int k = in.Next() % 4; k > 0 && outline.Count() > 0; --k) {
    TVXPrjObject* n = outline[in.Next() % outline.Count()];
    n->ChartLeft = in.Next() % (NCMaxLeft(project) + 2);
    n->ChartTop = in.Next() % (NCMaxTop(project) + 2);
  }
  NCAlignTaskLinkPosition(project, m);
  TTaskLinkIterator& all = project.TaskLinkIterator;
  for (int i = 0; i < all.Count(); ++i) {
    const TVXTaskLink* l = all[i];
    const bool shown = l->Task->VisibleIndex >= 0 && l->FrontTask->VisibleIndex >= 0;
    if (shown && l->PointCount < 2) std::abort();
    if (!shown && l->BridgeCount != 0) std::abort();
    if (l->PointCount > 6) std::abort();
    for (int b = 1; b < l->BridgeCount; ++b)
      if (l->Bridges[b].y - l->Bridges[b - 1].y < 3) std::abort();
  }

  // The picture with or without the selection's marks, then presses, drags
  // and releases anywhere (signs fold and re-align; drops are clamped).
  testing::TFixedNetHost host(m, 1 + in.Next() % 127);
  TNCProject chart(&host);
  chart.SetProject(&project);
  if (outline.Count() > 0) project.SetSelected(outline[in.Next() % outline.Count()]);
  gdi::MetafileDc dc;
  const int far = 1 << 20;
  chart.Draw(dc, {-far, -far, far, far}, in.Next() & 1);
  for (int k = in.Next() % 6; k > 0 && !in.Empty(); --k) {
    const int x = (in.Next() << 4) - 64, y = (in.Next() << 4) - 64;
    chart.MouseDown(0, x, y);
    chart.MouseMove(x + (in.Next() << 3) - 1024, y + (in.Next() << 3) - 1024);
    chart.MouseUp(0, x + (in.Next() << 3) - 1024, y + (in.Next() << 3) - 1024);
  }
  for (int i = 0; i < outline.Count(); ++i)
    if (outline[i]->ChartLeft < 0 || outline[i]->ChartTop < 0) std::abort();
  chart.Draw(dc, {-far, -far, far, far});

  // A window of the chart culled through the index draws what a scan of
  // every node and link draws, also after a node is deleted.
  const int wx = (in.Next() << 3) - 256, wy = (in.Next() << 3) - 256;
  const gdi::TRect window{wx, wy, wx + 1 + (in.Next() << 3), wy + 1 + (in.Next() << 3)};
  for (int round = 0; round < 2; ++round) {
    gdi::MetafileDc indexed, scanned;
    chart.Draw(indexed, window);
    testing::DrawEveryMeetingOne(chart, host, scanned, window);
    if (!testing::SameCalls(indexed.Records(), scanned.Records())) std::abort();
    if (outline.Count() == 0 || in.Empty()) break;
    TVXPrjObject* gone = outline[in.Next() % outline.Count()];
    gone->Parent()->DeleteChild(gone);
  }
  chart.SetProject(nullptr);
  return 0;
}
