// Any plan laid out as a double-code network: bytes become tasks with dates,
// durations (milestones among them) and plan types, links of every type
// (self links and cycles included), row height, dragged rows and a deleted
// task. Rows must equal those of the plain rules, every task must end with a
// row and event numbers, and drawing a stale or current layout never throws.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/exception.h"
#include "platform/gdi/metafile.h"
#include "tools/charts/dc_chart_project.h"
#include "tools/charts/testing/dc_chart_plain.h"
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

class Host : public TDCChartHost {
 public:
  void ChartChanged() override {}
  void AdjustScrollBar() override {}
  std::unique_ptr<gdi::Dc> GetDrawDc() override { return std::make_unique<gdi::MetafileDc>(); }
};

void Build(TVXProject& project, Bytes& in, bool& validPlanTypes) {
  const int count = in.Next() % 48;
  std::vector<TVXPrjObject*> tasks;
  for (int i = 0; i < count; ++i) {
    TVXPrjObject* t = project.InsertChild(project.ChildCount(), ttTask);
    t->SetTaskID("T" + std::to_string(i));
    const double start = 45000 + in.Next() % 60;
    const int days = in.Next() % 12;
    t->CostDays = days;
    t->MileStone = days == 0;
    t->StartDate = t->ASAP_StartDate = start;
    t->EndDate = t->ASAP_EndDate = start + std::max(0, days - 1);
    t->ALAP_StartDate = t->ASAP_StartDate + in.Next() % 3;
    t->ALAP_EndDate = t->ASAP_EndDate + (t->ALAP_StartDate - t->ASAP_StartDate);
    const int type = in.Next();
    t->PlanType = static_cast<TPlanType>(type == 255 ? 9 : 1 + type % 8);
    validPlanTypes = validPlanTypes && type != 255;
    t->Critical = in.Next() & 1;
    tasks.push_back(t);
  }
  for (int k = in.Next(); k > 0 && !tasks.empty() && !in.Empty(); --k) {
    TVXPrjObject* s = tasks[static_cast<std::size_t>(in.Next()) % tasks.size()];
    TVXPrjObject* p = tasks[static_cast<std::size_t>(in.Next()) % tasks.size()];
    const int type = in.Next();
    if (TVXTaskLink* l = s->AddFrontTaskImpl(p->TaskID)) {
      l->SetType(static_cast<TFrontType>(1 + type % 4));
      l->SetFreeTime((type >> 2) % 7 - 3);
    }
  }
  project.ASAP_StartDate = 45000;
  project.ALAP_EndDate = project.EndDate = 45080;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes in(data, size);
  bool valid = true;
  TVXProject project, plain;
  Bytes again = in;
  Build(project, in, valid);
  Build(plain, again, valid);
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    project.TaskIterator[i]->SumFFDate();
    plain.TaskIterator[i]->SumFFDate();
  }
  TCalendarDraw weeks;
  weeks.ScaleType = 2;
  weeks.AutoAlignStartEnd(45000, 45080, 40, 40);
  DCAssignRows(project, weeks);
  testing::PlainDCAssignRows(plain, weeks);
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    if (project.TaskIterator[i]->DcRow != plain.TaskIterator[i]->DcRow) std::abort();
    if (project.TaskIterator[i]->DcRow < 0) std::abort();
  }

  Host host;
  TDCProject layout(&host);
  layout.RowHeight = 4 + in.Next() % 80;
  try {
    layout.SetProject(&project);
  } catch (const sys::Exception&) {
    if (valid) std::abort();  // only an unknown plan type is refused
    return 0;
  }
  for (int i = 0; i < project.TaskIterator.Count(); ++i) {
    const TVXPrjObject* t = project.TaskIterator[i];
    if (t->StartEventNo < 1 || t->EndEventNo < 1) std::abort();
  }
  gdi::MetafileDc dc;
  layout.Draw(dc, 0, 0, layout.GetTotalWidth(), layout.GetTotalHeight());
  // Drags to rows near and far, then a deleted task: the layout goes stale.
  for (int k = in.Next() % 3; k > 0 && project.TaskIterator.Count() > 0; --k) {
    const int i = in.Next() % project.TaskIterator.Count();
    const TDCArrow& a = layout.Layout().Arrows[static_cast<std::size_t>(i)];
    layout.BeginDrag((a.LeftX + a.RightX) / 2, a.Y);
    layout.DragMove(a.Y + 11);
    layout.EndDrag(in.Next() * 7);
  }
  if (project.TaskIterator.Count() > 0 && (in.Next() & 1)) {
    project.DeleteChild(project.TaskIterator[0]);
    layout.Draw(dc, 0, 0, 2000, 2000);
    if (layout.TaskAt(10, 40)) std::abort();
    layout.SetProject(&project);
  }
  return 0;
}
