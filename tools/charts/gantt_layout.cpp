/*
 * Lays out and paints a Gantt chart for one project without owning a window. TGTProject maps the
 * outline's visible rows to y and the calendar's days to x, and picks each row's bar style by
 * type, status and schedule. It then draws bars, labels, links, row lines and the progress and
 * state-date lines that meet a given rectangle. TGTPrjDataChangeLink hears model changes and
 * either repaints through the host or reruns AutoAlign, which derives the chart's date range and
 * label margins. Busy, held by BusyScope during paints, presses and alignments, makes that
 * observer ignore what they cause. TGanttLinkIndex finds the links meeting the painted rows, and
 * TLabelWidths keeps measured label widths between alignments.
 */
#include "tools/charts/gantt_layout.h"

#include <algorithm>
#include <cmath>

#include "platform/base/debug_output.h"
#include "platform/base/exception.h"
#include "platform/gdi/fonts.h"
#include "tools/controls/flat_controls.h"

namespace KWPrjStruct {

namespace {

constexpr unsigned kLeftLabel = gdi::DT_SINGLELINE | gdi::DT_VCENTER | gdi::DT_RIGHT;
constexpr unsigned kRightLabel = gdi::DT_SINGLELINE | gdi::DT_VCENTER;
// Dates the range may come from: "set" (past 1 January 1900) and not past 2200.
constexpr double kFirstSaneDay = 2;
constexpr double kLastSaneDay = 109574;  // 1 January 2200

// Rounds toward negative infinity where C++ division truncates toward zero: FloorDiv(-5, 24) is -1
// while -5 / 24 is 0, so a y above the first row never maps to row 0.
int FloorDiv(int a, int b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
double WholeDay(TDateTime d) { return std::floor(d); }
// An unset date of 0 fails the first test, which is how AutoAlign passes over unset dates.
bool Sane(TDateTime d) { return WholeDay(d) > kFirstSaneDay && d < kLastSaneDay; }

// The part of the segment a-b inside the box (Liang-Barsky), drawn as
// MoveTo/LineTo draw it; nothing when it misses the box.
void DrawClippedLine(gdi::Dc& dc, gdi::TPoint a, gdi::TPoint b, const gdi::TRect& box) {
  // t0 and t1 bound the part of a-b kept, as fractions of its length. For each edge, p is the
  // segment's direction against that edge and q is how far a lies inside it.
  double t0 = 0, t1 = 1;
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {static_cast<double>(a.x - box.Left), static_cast<double>(box.Right - a.x),
                       static_cast<double>(a.y - box.Top), static_cast<double>(box.Bottom - a.y)};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this edge: the segment is wholly outside when a is outside, otherwise this edge
    // cuts nothing.
    if (p[i] == 0) {
      if (q[i] < 0) return;
      continue;
    }
    const double t = q[i] / p[i];
    // A negative p enters across the edge and raises t0, a positive one leaves and lowers t1; once
    // t0 passes t1 no part is inside.
    if (p[i] < 0)
      t0 = std::max(t0, t);
    else
      t1 = std::min(t1, t);
    if (t0 > t1) return;
  }
  const auto at = [&](double t) {
    return gdi::TPoint{static_cast<int>(std::lround(a.x + t * dx)), static_cast<int>(std::lround(a.y + t * dy))};
  };
  // Uncut ends are drawn as given rather than recomputed. For example, a=(0,0), b=(10,0) with
  // box.Left=5 gives t0=0.5, so the line starts at (5,0) and ends at b.
  const gdi::TPoint from = t0 > 0 ? at(t0) : a, to = t1 < 1 ? at(t1) : b;
  dc.MoveToEx(from.x, from.y);
  dc.LineTo(to.x, to.y);
}

// A re-layout reads three lines of each row's node (the status only for a
// progress date past the latest end), and nodes lie apart in memory: the
// lines are asked for this many rows ahead.
constexpr std::size_t kRowsAhead = 8;
// Only a cache hint: AutoAlign's results are the same without it.
void PrefetchRow(const TVXPrjObject& n) {
  __builtin_prefetch(&n.FactStartDate);
  __builtin_prefetch(&n.FactEndDate);
  __builtin_prefetch(&n.StartDate);
}

// Fill, border and both end marks take the one colour.
void Paint(TBarDraw& bar, TColor c) { bar.Color = bar.BorderColor = bar.Head.Color = bar.Tail.Color = c; }

// Any value other than 1 or 2 adds nothing to the late label.
const char* StopMark(int stopResume) { return stopResume == 1 ? "×" : stopResume == 2 ? "√" : ""; }
const char* VitalMark(int level) { return level == 1 ? "●" : level == 2 ? "★" : ""; }

}  // namespace

// Busy for a scope, whichever way the scope ends.
struct TGTProject::BusyScope {
  // Restores the earlier value rather than false, so a nested scope leaves the outer one busy.
  explicit BusyScope(TGTProject& p) : p_(p), was_(p.Busy) { p.Busy = true; }
  ~BusyScope() { p_.Busy = was_; }
  TGTProject& p_;
  bool was_;
};

// ---------------------------------------------------------------- change link

bool TGTPrjDataChangeLink::Ignoring() const { return Layout->Busy; }
// A hidden chart still reacts while the project's NeedEditStatus is set.
bool TGTPrjDataChangeLink::VisibleOrTracking() const {
  return Layout->Host()->IsVisible() || (Project && Project->NeedEditStatus);
}

void TGTPrjDataChangeLink::AfterProjectChange() {
  // A project-wide change only repaints; it does not re-align.
  if (!Ignoring() && VisibleOrTracking()) Layout->Host()->ChartChanged();
}
void TGTPrjDataChangeLink::AfterTaskChange(TVXPrjObject*) {
  // Inside a scope the outermost EndUpdate aligns once for every change.
  if (!Ignoring() && Layout->UpdateDepth == 0 && VisibleOrTracking()) Layout->AutoAlign();
}
void TGTPrjDataChangeLink::AfterTaskDelete() {
  // Deletion repaints only when visible, without the NeedEditStatus case.
  if (!Ignoring() && Layout->Host()->IsVisible()) Layout->Host()->ChartChanged();
}
void TGTPrjDataChangeLink::AfterTaskAdd(TVXPrjObject* node) { AfterTaskChange(node); }
void TGTPrjDataChangeLink::AfterTaskLinkChange(TVXTaskLink*) {
  if (!Ignoring() && VisibleOrTracking()) Layout->Host()->ChartChanged();
}
void TGTPrjDataChangeLink::AfterTaskLinkAdd(TVXTaskLink* link) { AfterTaskLinkChange(link); }
void TGTPrjDataChangeLink::BeginUpdate() { ++Layout->UpdateDepth; }
void TGTPrjDataChangeLink::EndUpdate() {
  // An unmatched EndUpdate cannot take the depth below zero.
  if (Layout->UpdateDepth > 0) --Layout->UpdateDepth;
  // Aligns once as the outermost scope closes, without the visibility test AfterTaskChange makes.
  if (Layout->UpdateDepth == 0 && !Ignoring()) Layout->AutoAlign();
}
void TGTPrjDataChangeLink::SetSelect(TVXPrjObject*, TVXPrjObject*) {
  if (!Ignoring() && Layout->Host()->IsVisible()) Layout->Host()->ChartChanged();
}

// ---------------------------------------------------------------- link index

void TGanttLinkIndex::Rebuild() {
  // dirty_ is cleared first, so a project-less rebuild leaves an empty index that Meeting uses
  // until the next Invalidate.
  entries_.clear();
  blockMaxHi_.clear();
  dirty_ = false;
  TVXProject* p = GetProject();
  if (!p) return;
  const TTaskLinkIterator& links = p->TaskLinkIterator;
  const int n = links.Count();
  entries_.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    TVXTaskLink* link = links[i];
    if (!link || !link->Task || !link->FrontTask) continue;
    const int a = link->Task->VisibleIndex, b = link->FrontTask->VisibleIndex;
    // Links with an end that is missing or not in a visible row are left out.
    if (a < 0 || b < 0) continue;
    entries_.push_back({std::min(a, b), std::max(a, b), link->Serial(), link});
  }
  // The sort is not stable; equal lo entries are put back in order by serial in Meeting.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& x, const Entry& y) { return x.lo < y.lo; });
  // One entry of blockMaxHi_ per block of kBlock entries: 130 entries make blocks 0-63, 64-127 and
  // 128-129, each holding its largest hi.
  for (std::size_t i = 0; i < entries_.size(); i += kBlock) {
    int hi = entries_[i].hi;
    for (std::size_t j = i; j < std::min(entries_.size(), i + kBlock); ++j) hi = std::max(hi, entries_[j].hi);
    blockMaxHi_.push_back(hi);
  }
}

void TGanttLinkIndex::Meeting(int first, int last, std::vector<TVXTaskLink*>& out) {
  out.clear();
  if (dirty_) Rebuild();
  // Entries from end onward start below last and cannot meet the range. Of the rest, a block is
  // skipped whole when its largest hi is above first. For first=10, last=20: span 5-12 is kept,
  // 5-8 is dropped, and 21-30 lies past end.
  const auto end = std::upper_bound(entries_.begin(), entries_.end(), last,
                                    [](int v, const Entry& e) { return v < e.lo; });
  const std::size_t count = static_cast<std::size_t>(end - entries_.begin());
  std::vector<std::pair<std::uint64_t, TVXTaskLink*>> found;
  for (std::size_t b = 0; b * kBlock < count; ++b) {
    if (blockMaxHi_[b] < first) continue;
    for (std::size_t i = b * kBlock; i < std::min(count, (b + 1) * kBlock); ++i)
      if (entries_[i].hi >= first) found.emplace_back(entries_[i].serial, entries_[i].link);
  }
  std::sort(found.begin(), found.end());  // the project's link order
  for (const auto& f : found) out.push_back(f.second);
}

// ---------------------------------------------------------------- layout

TGTProject::TGTProject(TGanttHost* host) : host_(host) {
  // Starts with an empty project of its own, which the destructor deletes.
  Project = new TVXProject();
  OwnsProject = true;
  ChangeLink = std::make_unique<TGTPrjDataChangeLink>(Project, this);
  links_ = std::make_unique<TGanttLinkIndex>(Project);
  labels_ = std::make_unique<TGanttLabels>(Project);
}

TGTProject::~TGTProject() {
  // The observers are released before the owned project is deleted, so none outlives the project
  // it was made for.
  labels_.reset();
  links_.reset();
  ChangeLink.reset();
  if (OwnsProject) delete Project;
}

void TGTProject::SetProject(TVXProject* project) {
  // The same project again changes nothing; null always brings a new empty project, even over an
  // empty one already owned.
  if (project && project == Project) return;
  labels_.reset();
  links_.reset();
  // The change link is detached before the old project can be deleted.
  ChangeLink->SetProject(nullptr);
  if (OwnsProject) delete Project;
  OwnsProject = project == nullptr;
  Project = project ? project : new TVXProject();
  ChangeLink->SetProject(Project);
  links_ = std::make_unique<TGanttLinkIndex>(Project);
  labels_ = std::make_unique<TGanttLabels>(Project);
  // Open update scopes of the old project are dropped, so the new project's changes are not held
  // back waiting for an EndUpdate.
  UpdateDepth = 0;
  AutoAlign();
}

int TGTProject::RowCount() const { return Project ? Project->ExpandFoldIterator.Count() : 0; }

// With CalendarHeight 32 and RowHeight 24, y=82 gives row 2; y above the header gives a negative
// row, and a non-positive RowHeight gives -1.
int TGTProject::YAtRow(int y) const {
  if (View.RowHeight <= 0) return -1;
  return FloorDiv(y - View.CalendarHeight, View.RowHeight);
}

TVXPrjObject* TGTProject::YAtTask(int y) const {
  const int r = YAtRow(y);
  if (r < 0 || r >= RowCount()) return nullptr;
  return Project->ExpandFoldIterator[r];
}

// VertPos is the view's scroll offset, so this is the node whose row holds the view's top edge;
// null when that row has no node.
TVXPrjObject* TGTProject::GetTopTask() const { return YAtTask(View.VertPos + View.CalendarHeight); }

T2BarDraw TGTProject::ObjectBarDraw(TVXPrjObject* node) const {
  // Type is settled first, then milestone, then status; only plain tasks reach the status switch.
  const int type = node->GetType();
  if (type == ttProject) throw sys::Exception("任务类型错误");
  if (type == ttForeignProject) return ForeignProjectDraw;
  if (type != ttTask && type != ttAbstractTask) throw sys::Exception("任务类型未定义");
  const bool foreign = node->IsForeign();
  if (type == ttAbstractTask) return foreign ? ForeignAbstractDraw : AbstractDraw;
  const bool critical = node->Critical;
  const TColor onTime = foreign ? ForeignOnScheduleColor : OnScheduleColor;
  const TColor ahead = foreign ? ForeignAheadScheduleColor : AheadScheduleColor;
  const TColor behind = foreign ? ForeignBehindScheduleColor : BehindScheduleColor;
  // End comparison in whole days: a finish stamped late on the plan day is on time.
  auto byEnd = [&] {
    const double f = WholeDay(node->FactEndDate), e = WholeDay(node->EndDate);
    return f == e ? onTime : f < e ? ahead : behind;
  };
  // A milestone keeps its marker style and is recoloured only once finished.
  if (node->MileStone) {
    T2BarDraw s = foreign ? ForeignMarkerDraw : MarkerDraw;
    if (node->TaskStatus == tsFinished) Paint(s, byEnd());
    return s;
  }
  switch (node->TaskStatus) {
    case tsNotStarted:
      return foreign ? (critical ? CriticalForeignNotStartDraw : ForeignNotStartDraw)
                     : (critical ? CriticalNotStartDraw : NotStartDraw);
    case tsStarted: {
      T2BarDraw s = foreign ? (critical ? CriticalForeignStartedDraw : ForeignStartedDraw)
                            : (critical ? CriticalStartedDraw : StartedDraw);
      // The difference is truncated before comparing. Fact 57.9 against plan 52 gives 5, within
      // the default tolerance of 5, so on time; fact 58 gives 6, so ahead.
      const double d = std::fabs(std::trunc(node->FactWorkLoad - node->PlanWorkLoad));
      const double tolerance = Project ? Project->WorkLoadMargin : 5.0;
      Paint(s.ActualBar, d > tolerance ? (node->FactWorkLoad > node->PlanWorkLoad ? ahead : behind) : onTime);
      return s;
    }
    case tsFinished: {
      T2BarDraw s = foreign ? (critical ? CriticalForeignOveredDraw : ForeignOveredDraw)
                            : (critical ? CriticalOveredDraw : OveredDraw);
      Paint(s.ActualBar, byEnd());
      return s;
    }
    default: throw sys::Exception("任务状态错误");
  }
}

void TGTProject::ObjectDrawInfo(TObjDrawInfo& g, TVXPrjObject* node) const {
  g.PlanLeft = GetDayLeft(node->StartDate);
  // A plan of no days collapses to a point at its start.
  g.PlanRight = node->CostDays > 0 ? GetDayRight(node->EndDate) : g.PlanLeft;
  if (WholeDay(node->FactStartDate) <= kUnsetDateLimit) {
    // Never started: no actual bar (an unset start would reach back to 1899).
    g.FactLeft = g.FactRight = g.PlanLeft;
  } else {
    g.FactLeft = GetDayLeft(node->FactStartDate);
    g.FactRight = g.FactLeft;
    // The actual bar ends at FactEndDate when set, else at ProcessDate, else it has no width.
    if (node->FactCostDays > 0) {
      if (WholeDay(node->FactEndDate) > kUnsetDateLimit)
        g.FactRight = GetDayRight(node->FactEndDate);
      else if (WholeDay(node->ProcessDate) > kUnsetDateLimit)
        g.FactRight = GetDayRight(node->ProcessDate);
    }
  }
  // The row's middle: index 3 with CalendarHeight 32 and RowHeight 24 gives 32 + 72 + 12 = 116.
  g.CentreY = View.CalendarHeight + node->VisibleIndex * View.RowHeight + View.RowHeight / 2;
}

void TGTProject::ReportOnce(const std::string& what) {
  // Only the first failure in this object's lifetime is written out; later ones pass silently.
  if (reported_) return;
  reported_ = true;
  sys::OutputDebugString("Gantt chart: a row drawn in the not-started style: " + what);
}

// Any exception from ObjectBarDraw falls back to the not-started style, so one bad node does not
// stop its row or links.
T2BarDraw TGTProject::RowStyle(TVXPrjObject* node) {
  try {
    return ObjectBarDraw(node);
  } catch (const std::exception& e) {
    ReportOnce(e.what());
    return NotStartDraw;
  }
}

void TGTProject::Task_Draw(TVXPrjObject* node, gdi::Dc& dc) {
  const T2BarDraw style = RowStyle(node);
  TObjDrawInfo g;
  ObjectDrawInfo(g, node);
  style.Draw(dc, g.PlanLeft, g.PlanRight, g.FactLeft, g.FactRight, g.CentreY);
  const std::string front = FrontShowString.GetShowString(*node);
  if (!front.empty()) {
    // The front label ends 15 px left of the bar. The actual start is used only when it lies left
    // of the plan start and past x 10, and the text is right-aligned in a box 100 px tall.
    const int m = g.FactLeft > 10 && g.FactLeft < g.PlanLeft ? g.FactLeft : g.PlanLeft;
    gdi::TRect r{0, g.CentreY - 50, m - 15, g.CentreY + 50};
    dc.DrawText(front, r, kLeftLabel);
  }
  // Stop mark, template text and vital mark, in that order.
  const std::string late = StopMark(node->StopResume) + LateShowString.GetShowString(*node) + VitalMark(node->VitalLevel);
  if (!late.empty()) {
    // The late label starts 15 px past whichever end lies further right, in a box 10000 px wide.
    const int m = g.FactRight > 10 && g.FactRight > g.PlanRight ? g.FactRight : g.PlanRight;
    gdi::TRect r{m + 15, g.CentreY - 50, m + 10015, g.CentreY + 50};
    dc.DrawText(late, r, kRightLabel);
  }
}

void TGTProject::TaskLink_Draw(TVXTaskLink* link, gdi::Dc& dc) {
  TVXPrjObject* front = link->FrontTask;
  TVXPrjObject* task = link->Task;
  const T2BarDraw fs = RowStyle(front), ts = RowStyle(task);
  TObjDrawInfo f, t;
  ObjectDrawInfo(f, front);
  ObjectDrawInfo(t, task);
  const TGTLinkDraw& drawer = link->GetCritical() ? CriticalLinkDraw : NormalLinkDraw;
  const int h = View.RowHeight / 2;
  // A row's actual bar is passed only when its style has two bars; h gives the front bar's row top
  // and bottom.
  drawer.Draw(dc, fs, fs.TwoBars ? &fs.ActualBar : nullptr, f.PlanLeft, f.PlanRight, f.FactLeft, f.FactRight,
              f.CentreY, f.CentreY - h, f.CentreY + h, ts, ts.TwoBars ? &ts.ActualBar : nullptr, t.PlanLeft,
              t.PlanRight, t.FactLeft, t.FactRight, t.CentreY, link->Type);
}

void TGTProject::Draw(gdi::Dc& dc, const gdi::TRect& rect) {
  if (View.RowHeight <= 0 || !Project) return;
  // With rect 0..100, CalendarHeight 32 and RowHeight 24: first = FloorDiv(-32, 24) = -2 and last
  // = 2 + 1 = 3, so rows 0-3 are drawn. The +1 takes in a row cut by the bottom edge.
  const int first = FloorDiv(rect.Top - View.CalendarHeight, View.RowHeight);
  const int last = FloorDiv(rect.Bottom - View.CalendarHeight, View.RowHeight) + 1;
  {
    BusyScope busy(*this);
    gdi::SelectGuard font(dc, CreateFontByTFont(&View.Font));
    const int count = RowCount();
    for (int r = std::max(first, 0); r <= last && r < count; ++r) {
      try {
        Task_Draw(Project->ExpandFoldIterator[r], dc);
      } catch (const std::exception& e) {
        ReportOnce(e.what());  // one odd row never stops the paint
      }
    }
  }
  if (!View.ShowLine) return;
  // Meeting rebuilds the index when dirty; meeting_ is reused across paints so its capacity stays.
  links_->Meeting(first, last, meeting_);
  for (TVXTaskLink* link : meeting_) {
    try {
      TaskLink_Draw(link, dc);
    } catch (const std::exception& e) {
      ReportOnce(e.what());
    }
  }
}

void TGTProject::DrawCalendar(gdi::Dc& dc, int x, int width, int lineLength) {
  gdi::SelectGuard font(dc, CreateFontByTFont(&View.Font));
  Calendar.Draw(dc, {x, 0, x + width, View.CalendarHeight}, lineLength);
}

void TGTProject::DrawHLine(gdi::Dc& dc, const gdi::TRect& rect) {
  if (View.RowHeight <= 0) return;
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(Calendar.Line2GridColor)));
  // Lines start at rect.Top itself and step by RowHeight, so they fall on row edges only when
  // rect.Top does.
  for (int y = rect.Top; y <= rect.Bottom; y += View.RowHeight) {
    dc.MoveToEx(rect.Left, y);
    dc.LineTo(rect.Right, y);
  }
}

gdi::TPoint TGTProject::StatePointByObject(TVXPrjObject* node) const {
  const int y = View.CalendarHeight + node->VisibleIndex * View.RowHeight + View.RowHeight / 3;
  const int l = GetDayLeft(node->StartDate), r = GetDayRight(node->EndDate), s = GetDayRight(StateDate);
  // FactWorkLoad is a percentage along the plan bar: l=100, r=300 and workload 40 give x=180.
  const int p = static_cast<int>(l + (r - l) * node->FactWorkLoad * 0.01);
  const bool done = node->TaskStatus == tsFinished;
  const int finishedX = node->MileStone ? GetDayLeft(node->EndDate) : r;
  const double tolerance = Project ? Project->WorkLoadMargin : 5.0;
  int x;
  // Plan ended by the state date: the point is on the state line s when finished or within
  // tolerance of 100, else at the progress point. Plan under way: at the plan end when finished,
  // else at the progress point. Plan not begun: at the end when finished, at the progress point
  // once any work is done, else on s.
  if (node->EndDate <= StateDate)
    x = done ? s : node->FactWorkLoad < 100 - tolerance ? p : s;
  else if (node->StartDate <= StateDate)
    x = done ? finishedX : p;
  else
    x = done ? finishedX : node->FactWorkLoad > 0.0001 ? p : s;
  return {x, y};
}

void TGTProject::DrawProgressLine(gdi::Dc& dc, const gdi::TRect& rect) {
  if (View.RowHeight <= 0 || !Project) return;
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(View.ProgressLineColor)));
  const int s = GetDayRight(StateDate);
  // Legs to progress points far off the view are cut at its edges: the
  // pixels drawn are the ones that show.
  const gdi::TRect box{rect.Left - 2, rect.Top - 2, rect.Right + 2, rect.Bottom + 2};
  gdi::TPoint at{s, rect.Top};
  auto lineTo = [&](gdi::TPoint to) {
    DrawClippedLine(dc, at, to, box);
    at = to;
  };
  const int first = FloorDiv(rect.Top - View.CalendarHeight, View.RowHeight);
  const int last = FloorDiv(rect.Bottom - View.CalendarHeight, View.RowHeight) + 1;
  const int count = RowCount();
  for (int r = std::max(first, 0); r <= last && r < count; ++r) {
    TVXPrjObject* node = Project->ExpandFoldIterator[r];
    const gdi::TPoint p = StatePointByObject(node);
    // A circle marks only points off the state line.
    if (p.x != s) dc.Ellipse(p.x - 4, p.y - 4, p.x + 5, p.y + 5);
    lineTo(p);
    // Each row's leg returns to s at that row's bottom edge, giving the zigzag.
    lineTo({s, View.CalendarHeight + (node->VisibleIndex + 1) * View.RowHeight});
  }
  // Rows ending above the rect's bottom leave the line to run straight down to it.
  if (at.y < rect.Bottom) lineTo({s, rect.Bottom});
}

void TGTProject::DrawPgViewLine(gdi::Dc& dc, const gdi::TRect& rect) {
  gdi::SelectGuard pen(dc, gdi::CreatePen(gdi::PS_SOLID, 1, gdi::ColorToRGB(View.PgViewLineColor)));
  // One pixel right of the state day's right edge.
  const int x = GetDayRight(StateDate) + 1;
  dc.MoveToEx(x, rect.Top);
  dc.LineTo(x, rect.Bottom);
}

void TGTProject::SetStateDate() {
  switch (View.StateDateType) {
    case sdtToday: StateDate = sys::Date(); break;
    case sdtManual: StateDate = View.ManualStateDate; break;
    // sdtProject and any unknown type use the project's state date; without a project it is 0.
    default: StateDate = Project ? Project->GetStateDate() : 0; break;
  }
}

void TGTProject::MouseDown(int, int x, int y) {
  if (!Project) return;
  BusyScope busy(*this);
  TVXPrjObject* old = Project->Selected;
  TVXPrjObject* node = YAtTask(y);
  // A press below the last row changes nothing.
  if (!node) return;
  // The whole day drawn under the pixel, so a bar is hit wherever it shows.
  const double d = Calendar.DayAtX(x);
  // Whole days on both ends and inclusive; the actual span counts only once an actual start is
  // set.
  auto within = [d](TDateTime from, TDateTime to) { return WholeDay(from) <= d && d <= WholeDay(to); };
  if (within(node->StartDate, node->EndDate) ||
      (WholeDay(node->FactStartDate) > kUnsetDateLimit && within(node->FactStartDate, node->FactEndDate))) {
    Project->SetSelected(node);
    host_->ChartChanged();
  } else {
    // A miss keeps the earlier selection.
    Project->SetSelected(old);
  }
  // Reports only a real change: hitting the selected node again repaints but is not reported.
  if (Project->Selected != old) host_->TaskSelected(Project, Project->Selected);
}

void TLabelWidths::Begin(const gdi::LogFont& font, const TTaskShowString& shown) {
  // A different font or template drops everything kept; followsEdits_ is reread at each Begin.
  if (!(font == font_) || !(shown == shown_)) {
    Forget();
    font_ = font;
    shown_ = shown;
  }
  followsEdits_ = shown_.FollowsEditCount();
}

int TLabelWidths::Width(TVXPrjObject& node, std::string& scratch) {
  // A new slot comes with width -1.
  Kept& kept = kept_.Emplace(&node);
  // A kept width is returned unfilled only when edits are followed and the node's EditCount
  // matches.
  if (kept.width >= 0 && followsEdits_ && kept.edits == node.EditCount) return kept.width;
  shown_.ShowStringInto(node, scratch);
  // First measure: the text is appended and its index kept in the slot.
  if (kept.width < 0) {
    kept.text = static_cast<std::uint32_t>(texts_.size());
    texts_.push_back(scratch);
    kept.width = gdi::MeasureText(font_, scratch).cx;
  } else if (texts_[kept.text] != scratch) {
    texts_[kept.text] = scratch;
    kept.width = gdi::MeasureText(font_, scratch).cx;
  }
  // The count is recorded either way, so the next layout can take the fast path.
  kept.edits = node.EditCount;
  return kept.width;
}

void TLabelWidths::Forget() {
  kept_ = {};
  texts_.clear();
}

void TGTProject::AutoAlign() {
  if (!Project) return;
  BusyScope busy(*this);
  ++autoAligns_;
  const gdi::LogFont font = CreateFontByTFont(&View.Font)->Font();
  const std::vector<TVXPrjObject*>& rows = Project->ExpandFoldIterator.Nodes();
  const std::size_t count = rows.size();
  // A label kind is measured only when its template has tokens or a definition; otherwise its
  // width stays 0.
  const bool front = FrontShowString.TokenCount > 0 || !FrontShowString.DefineString.empty();
  const bool late = LateShowString.TokenCount > 0 || !LateShowString.DefineString.empty();
  // The earliest start and the latest end (no earlier than that start) of
  // the rows shown, and their widest labels in the drawing font.
  TDateTime start = 0, latest = 0;
  int leftWidth = 0, rightWidth = 0;
  std::string label;
  if (front) labels_->Front.Begin(font, FrontShowString);
  if (late) labels_->Late.Begin(font, LateShowString);
  for (std::size_t r = 0; r < count; ++r) {
    if (r + kRowsAhead < count) PrefetchRow(*rows[r + kRowsAhead]);
    TVXPrjObject* n = rows[r];
    for (TDateTime d : {n->StartDate, n->FactStartDate})
      if (Sane(d) && (start == 0 || d < start)) start = d;
    if (Sane(n->EndDate)) latest = std::max(latest, n->EndDate);
    // ProcessDate extends the range only for started tasks.
    if (n->ProcessDate > latest && Sane(n->ProcessDate) && n->TaskStatus == tsStarted) latest = n->ProcessDate;
    if (Sane(n->FactEndDate)) latest = std::max(latest, n->FactEndDate);
    if (front) leftWidth = std::max(leftWidth, labels_->Front.Width(*n, label));
    if (late) rightWidth = std::max(rightWidth, labels_->Late.Width(*n, label));
  }
  // end is kept from falling before start.
  TDateTime end = std::max(start, latest);
  // With no usable start, the range falls back to today plus one day.
  if (WholeDay(start) < 10) {
    start = sys::Date();
    end = start + 1;
  }
  SetStateDate();
  // The state date widens the range only when one of its lines is shown.
  if ((View.ShowProgressLine || View.ShowPgViewLine) && Sane(StateDate)) {
    start = std::min(start, StateDate);
    end = std::max(end, StateDate);
  }
  // Each margin is the widest label plus 24 px.
  Calendar.AutoAlignStartEnd(start, end, leftWidth + 24, rightWidth + 24);
  Calendar.Init();
  // Marked for rebuild, so the next paint rereads each link's VisibleIndex.
  links_->Invalidate();
  host_->AdjustScrollBar();
  host_->ChartChanged();
}

}  // namespace KWPrjStruct
