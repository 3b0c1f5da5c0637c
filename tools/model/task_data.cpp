/*
 * Holds each node's plan, actual, cost and risk values and keeps summaries in step with their
 * children. Most setters store through CompareSetValue and, when it returns true, ask the parent
 * node to recompute the matching sum; the parent's own setter carries the change further up until
 * a level stays the same. The record reaches its tree node by casting this to TVXPrjObject, which
 * supplies parent, children, links and the project root. A static ReadingData flag, shared by all
 * records, holds back follow-ups while data is read in.
 */
#include "tools/model/task_data.h"

#include "platform/base/date_time.h"
#include "tools/model/prj_object.h"
#include "tools/model/project.h"
#include "tools/model/task_link.h"
#include "tools/model/wbs_index.h"

namespace KWPrjStruct {

// While this flag is set, SumAll returns at once, status changes are not propagated, child WBS
// codes are not rebuilt, and RollUpPlannedSpan flags nothing as modified.
bool TTaskData::ReadingData = false;
bool TTaskData::Moving = false;

// Maps plan-type codes 1 to 8 to fixed display names; any other code gets a fallback name.
std::string PlanTypeName(int planType) {
  switch (planType) {
    case 1: return "越早越好";
    case 2: return "越晚越好";
    case 3: return "必须开始于";
    case 4: return "必须完成于";
    case 5: return "不得晚于...开始";
    case 6: return "不得晚于...完成";
    case 7: return "不得早于...开始";
    case 8: return "不得早于...完成";
    default: return "未定义";
  }
}

TTaskData::TTaskData() {
  InitData();
  SetIsNew(true);
}

TTaskData::~TTaskData() = default;

// Writes fields directly, not through setters, so no parent roll-up or project notice fires.
// Proportion starts at 100 because the work-load sums weight children by Proportion in percent.
// SmartCode becomes 30 '0' characters, and EditCount is incremented.
void TTaskData::InitData() {
  LimitedStartDate = 0;
  LimitedEndDate = 0;
  Desc.clear();
  FactCostDays = 0;
  FactWorkLoad = 0;
  EnvaluedWorkLoad = 0;
  Invest = 0;
  FactInvest = 0;
  EnvaluedInvest = 0;
  MileStone = false;
  OptimismCostDays = 0;
  AnticipateCostDays = 0;
  PessimismCostDays = 0;
  RiskProbability = 0;
  RiskQty = 0;
  RiskLoss = 0;
  ProcessDate = 0;
  TaskStatus = tsNotStarted;
  ForeignID.clear();
  ForeignChangeFlag = 0;
  PlanAdjFlag = 0;
  StopResumeState = 0;
  WorkLoadType = 0;
  Proportion = 100;
  Code.clear();
  SmartCode.assign(30, '0');
  Name.clear();
  CostDays = 0;
  StartDate = 0;
  EndDate = 0;
  ALAP_StartDate = 0;
  ALAP_EndDate = 0;
  ASAP_StartDate = 0;
  ASAP_EndDate = 0;
  FactStartDate = 0;
  FactEndDate = 0;
  FFStartDate = 0;
  FFEndDate = 0;
  Index = 0;
  PlanType = ptASAP;
  Critical = false;
  WBS.clear();
  VitalLevel = 0;
  ResponsibleUnit.clear();
  FreeDays = 0;
  TotalDiff = 0;
  PlanWorkLoad = 0;
  TaskID.clear();
  CheckItem = false;
  ++EditCount;
}

TTaskData& TTaskData::operator=(const TTaskData& s) {
  if (&s == this)
    return *this;
  LimitedStartDate = s.LimitedStartDate;
  LimitedEndDate = s.LimitedEndDate;
  // Most values go through their setters, so each changed one triggers its parent roll-up or its
  // status and WBS follow-ups, as a direct edit would. LimitedStartDate, LimitedEndDate and
  // ResponsibleUnit are copied directly.
  SetDesc(s.Desc);
  SetFactCostDays(s.FactCostDays);
  SetFactWorkLoad(s.FactWorkLoad);
  SetEnvaluedWorkLoad(s.EnvaluedWorkLoad);
  SetInvest(s.Invest);
  SetFactInvest(s.FactInvest);
  SetEnvaluedInvest(s.EnvaluedInvest);
  SetMileStone(s.MileStone);
  SetAnticipateCostDays(s.AnticipateCostDays);
  SetOptimismCostDays(s.OptimismCostDays);
  SetPessimismCostDays(s.PessimismCostDays);
  SetRiskProbability(s.RiskProbability);
  SetRiskQty(s.RiskQty);
  SetRiskLoss(s.RiskLoss);
  SetProcessDate(s.ProcessDate);
  // Set after FactWorkLoad, whose setter may derive a status, so the source's status is the one
  // kept.
  SetTaskStatus(s.TaskStatus);
  // For ordinary nodes GetForeignID returns the nearest foreign project's ID, so a value the
  // source only inherits is stored here as this record's own.
  SetForeignID(s.GetForeignID());
  SetForeignChangeFlag(s.ForeignChangeFlag);
  SetPlanAdjFlag(s.PlanAdjFlag);
  SetWBS(s.WBS);
  SetWorkLoadType(s.WorkLoadType);
  SetCode(s.Code);
  SetTaskID(s.TaskID);
  SetSmartCode(s.SmartCode);
  SetName(s.Name);
  SetCostDays(s.CostDays);
  SetStartDate(s.StartDate);
  SetEndDate(s.EndDate);
  SetALAP_StartDate(s.ALAP_StartDate);
  SetALAP_EndDate(s.ALAP_EndDate);
  SetASAP_StartDate(s.ASAP_StartDate);
  SetASAP_EndDate(s.ASAP_EndDate);
  SetFactStartDate(s.FactStartDate);
  SetFactEndDate(s.FactEndDate);
  SetIndex(s.Index);
  SetPlanType(s.PlanType);
  SetCritical(s.Critical);
  SetVitalLevel(s.VitalLevel);
  ResponsibleUnit = s.ResponsibleUnit;
  SetProportion(s.Proportion);
  SetTotalDiff(s.TotalDiff);
  SetFreeDays(s.FreeDays);
  return *this;
}

// ---- Node access -------------------------------------------------------------

TVXPrjObject* TTaskData::Node() { return static_cast<TVXPrjObject*>(this); }
const TVXPrjObject* TTaskData::Node() const { return static_cast<const TVXPrjObject*>(this); }
TVXPrjObject* TTaskData::ParentNode() const { return Node()->Parent(); }
TVXProject* TTaskData::Root() const { return Node()->Project(); }
bool TTaskData::IsRootNode() const { return Node()->GetType() == ttProject; }


// ---- Setters without follow-up -----------------------------------------------

void TTaskData::SetDesc(const std::string& v) { CompareSetValue(Desc, v); }
void TTaskData::SetForeignID(const std::string& v) { CompareSetValue(ForeignID, v); }
void TTaskData::SetPrjCode(const std::string& v) { CompareSetValue(PrjCode, v); }
void TTaskData::SetCode(const std::string& v) { CompareSetValue(Code, v); }
void TTaskData::SetSmartCode(const std::string& v) { CompareSetValue(SmartCode, v); }
void TTaskData::SetName(const std::string& v) { CompareSetValue(Name, v); }
void TTaskData::SetProportion(double v) { CompareSetValue(Proportion, v); }
void TTaskData::SetRiskProbability(double v) { CompareSetValue(RiskProbability, v); }
void TTaskData::SetRiskQty(double v) { CompareSetValue(RiskQty, v); }
void TTaskData::SetRiskLoss(double v) { CompareSetValue(RiskLoss, v); }
void TTaskData::SetFreeDays(double v) { CompareSetValue(FreeDays, v); }
void TTaskData::SetTotalDiff(double v) { CompareSetValue(TotalDiff, v); }
void TTaskData::SetVitalLevel(int v) { CompareSetValue(VitalLevel, static_cast<std::int32_t>(v)); }
void TTaskData::SetWorkLoadType(int v) {
  CompareSetValue(WorkLoadType, static_cast<std::int32_t>(v));
}
void TTaskData::SetForeignChangeFlag(int v) {
  CompareSetValue(ForeignChangeFlag, static_cast<std::int32_t>(v));
}
void TTaskData::SetPlanAdjFlag(int v) { CompareSetValue(PlanAdjFlag, static_cast<std::int32_t>(v)); }
void TTaskData::SetMileStone(bool v) { CompareSetValue(MileStone, v); }
void TTaskData::SetCritical(bool v) { CompareSetValue(Critical, v); }
void TTaskData::SetPlanType(TPlanType v) { CompareSetValue(PlanType, v); }

// The project looks schedulable nodes up by TaskID; it hears of every change,
// also while data is being read in.
void TTaskData::SetTaskID(const std::string& v) {
  // Only a real change reaches the project, which receives the previous ID. Changes on the root
  // node are not reported.
  if (TaskID == v)
    return;
  std::string old = TaskID;
  CompareSetValue(TaskID, v);
  if (TVXProject* project = Root(); project && !IsRootNode())
    project->TaskIDChanged(Node(), old);
}

// ---- Setters with roll-ups ---------------------------------------------------

void TTaskData::SetFactCostDays(double v) {
  if (CompareSetValue(FactCostDays, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumFactCostDays();
}

void TTaskData::SetFactWorkLoad(double v) {
  if (!CompareSetValue(FactWorkLoad, v))
    return;
  // Status follows the work load for a task that is neither finished nor stopped. The margin comes
  // from the project, or is 5 without one. With PlanWorkLoad 100 and margin 5, an actual of 95
  // keeps the task started and 96 finishes it.
  if (v > 0 && PlanWorkLoad > 0 && TaskStatus != tsFinished && TaskStatus != tsStopped) {
    const double margin = Root() ? Root()->WorkLoadMargin : 5.0;
    SetTaskStatus(PlanWorkLoad - margin >= v ? tsStarted : tsFinished);
  }
  if (TVXPrjObject* p = ParentNode())
    p->SumFactWorkLoad();
}

void TTaskData::SetEnvaluedWorkLoad(double v) {
  if (CompareSetValue(EnvaluedWorkLoad, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumEnvaluedWorkLoad();
}

void TTaskData::SetInvest(double v) {
  if (CompareSetValue(Invest, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumInvest();
}

void TTaskData::SetFactInvest(double v) {
  if (CompareSetValue(FactInvest, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumFactInvest();
}

void TTaskData::SetEnvaluedInvest(double v) {
  if (CompareSetValue(EnvaluedInvest, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumEnvaluedInvest();
}

void TTaskData::SetAnticipateCostDays(double v) {
  if (CompareSetValue(AnticipateCostDays, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumAnticipateCostDays();
}

void TTaskData::SetOptimismCostDays(double v) {
  if (CompareSetValue(OptimismCostDays, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumOptimismCostDays();
}

void TTaskData::SetPessimismCostDays(double v) {
  if (CompareSetValue(PessimismCostDays, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumPessimismCostDays();
}

void TTaskData::SetCostDays(double v) {
  if (CompareSetValue(CostDays, v))
    if (TVXPrjObject* p = ParentNode())
      p->SumCostDays();
}

void TTaskData::SetTaskStatus(TTaskStatus v) {
  // The result of CompareSetValue is ignored, so the parent recomputes its status even when this
  // one did not change. The climb ends at the node without a parent.
  CompareSetValue(TaskStatus, v);
  TVXPrjObject* parent = ParentNode();
  if (ReadingData || !parent)
    return;
  parent->SumTaskStatus();
  TVXPrjObject* self = Node();
  const int successors = self->GetLateTaskCount();
  for (int i = 0; i < successors; ++i) {
    // Each milestone successor re-runs SumMileStone, which may move it back to not started.
    TVXTaskLink* link = self->GetLateTask(i);
    if (link && link->Task && link->Task->MileStone)
      link->Task->SumMileStone();
  }
}

void TTaskData::SetWBS(const std::string& v) {
  const bool same = (WBS == v);
  if (same)
    return;
  std::string old = WBS;
  CompareSetValue(WBS, v);
  // The parent's sibling index is told both the old and the new WBS.
  if (TVXPrjObject* p = ParentNode())
    TWbsSiblingIndex::Changed(p, old, WBS);
  TVXProject* project = Root();
  // Child WBS codes are rebuilt unless data is being read or the project has LockWBS set.
  if (!ReadingData && !(project && project->LockWBS))
    Node()->BuildChildWBS();
}

void TTaskData::SetCheckItem(bool v) {
  if (!CompareSetValue(CheckItem, v))
    return;
  // Setting marks each ancestor in turn, stopping where CompareSetValue returns false because the
  // value is already set. Clearing clears the whole subtree below.
  if (v) {
    if (TVXPrjObject* p = ParentNode())
      p->SetCheckItem(true);
  } else {
    TVXPrjObject* self = Node();
    const int n = self->ChildCount();
    for (int i = 0; i < n; ++i)
      self->GetChild(i)->SetCheckItem(false);
  }
}

// ---- Derived values ----------------------------------------------------------

int TTaskData::GetTaskType() const { return Node()->GetType(); }

std::string TTaskData::GetGroupID() const {
  TVXPrjObject* p = ParentNode();
  // Children of the project root get an empty group ID; every other node gets its parent's TaskID.
  if (p && p->GetType() != ttProject)
    return p->TaskID;
  return std::string();
}

std::string TTaskData::GetForeignID() const {
  // The project root has no foreign ID and a foreign project has its own. Every other node
  // inherits from the nearest ancestor that returns one.
  switch (Node()->GetType()) {
    case ttProject: return std::string();
    case ttForeignProject: return ForeignID;
    default: break;
  }
  TVXPrjObject* p = ParentNode();
  return p ? p->GetForeignID() : std::string();
}

std::string TTaskData::GetSortCode() const {
  TVXPrjObject* p = ParentNode();
  if (!p)
    return std::string();
  const TTaskType kind = p->GetType();
  // Codes are joined from the level just below a project or foreign project down to this node:
  // code A under the project, then 03 below it, gives A03.
  if (kind == ttProject || kind == ttForeignProject)
    return Code;
  return p->GetSortCode() + Code;
}

TDateTime TTaskData::GetptyLimitedDate() const {
  // Start constraints read LimitedStartDate and finish constraints read LimitedEndDate. An unset
  // limit (whole part 0 or less), or any other plan type, falls back to sys::Date().
  switch (PlanType) {
    case ptMSO: case ptSNLT: case ptSNET:
      if (static_cast<long long>(LimitedStartDate) > 0)
        return LimitedStartDate;
      break;
    case ptMFO: case ptFNLT: case ptFNET:
      if (static_cast<long long>(LimitedEndDate) > 0)
        return LimitedEndDate;
      break;
    default: break;
  }
  return sys::Date();
}

void TTaskData::SetptyLimitedDate(TDateTime value) {
  switch (PlanType) {
    case ptMSO: case ptSNLT: case ptSNET: LimitedStartDate = value; break;
    case ptMFO: case ptFNLT: case ptFNET: LimitedEndDate = value; break;
    default: break;
  }
}

int TTaskData::GetCumulateDays() { return 0; }

// ---- Sum roll-ups ------------------------------------------------------------

namespace {
template <class Fn>
double SumChildren(TVXPrjObject* node, Fn value) {
  double sum = 0;
  const int n = node->ChildCount();
  for (int i = 0; i < n; ++i)
    sum += value(node->GetChild(i));
  return sum;
}
} // namespace

void TTaskData::SumFactWorkLoad() {
  SetFactWorkLoad(SumChildren(Node(), [](TVXPrjObject* c) {
    // Each child's work load is weighted by its Proportion in percent: 80 at Proportion 50 adds
    // 40.
    return c->FactWorkLoad * c->Proportion * 0.01;
  }));
}

void TTaskData::SumEnvaluedWorkLoad() {
  SetEnvaluedWorkLoad(SumChildren(Node(), [](TVXPrjObject* c) {
    return c->Proportion * c->EnvaluedWorkLoad * 0.01;
  }));
}

void TTaskData::SumEnvaluedInvest() {
  SetEnvaluedInvest(SumChildren(Node(), [](TVXPrjObject* c) { return c->EnvaluedInvest; }));
}

void TTaskData::SumAnticipateCostDays() {
  SetAnticipateCostDays(
      SumChildren(Node(), [](TVXPrjObject* c) { return c->AnticipateCostDays; }));
}

void TTaskData::SumOptimismCostDays() {
  SetOptimismCostDays(SumChildren(Node(), [](TVXPrjObject* c) { return c->OptimismCostDays; }));
}

void TTaskData::SumPessimismCostDays() {
  SetPessimismCostDays(
      SumChildren(Node(), [](TVXPrjObject* c) { return c->PessimismCostDays; }));
}

void TTaskData::SumTaskStatus() {
  TVXPrjObject* self = Node();
  const int n = self->ChildCount();
  // Being all finished needs at least one child, so a node without children becomes not started.
  bool allFinished = n > 0;
  bool anyBegun = false;
  for (int i = 0; i < n; ++i) {
    const TTaskStatus s = self->GetChild(i)->TaskStatus;
    allFinished = allFinished && s == tsFinished;
    anyBegun = anyBegun || s != tsNotStarted;
  }
  // When all children are finished, a node becomes finished, except the root, which stays started.
  // Otherwise any begun child makes the node started.
  if (allFinished)
    SetTaskStatus(IsRootNode() ? tsStarted : tsFinished);
  else
    SetTaskStatus(anyBegun ? tsStarted : tsNotStarted);
}

void TTaskData::SumMileStone() {
  // Only milestones are reset, and only when none of their predecessors has begun.
  if (!MileStone)
    return;
  TVXPrjObject* self = Node();
  const int n = self->GetFrontTaskCount();
  for (int i = 0; i < n; ++i) {
    TVXTaskLink* link = self->GetFrontTask(i);
    if (link && link->FrontTask && link->FrontTask->TaskStatus != tsNotStarted)
      return;
  }
  if (TaskStatus != tsNotStarted)
    SetTaskStatus(tsNotStarted);
}

void TTaskData::SumAll() {
  if (ReadingData)
    return;
  // Order matters at the end: SumFFDate reads the ASAP and ALAP dates summed just before it, and
  // SumCostDays comes last because it reads the final StartDate and EndDate.
  SumFactCostDays();
  SumFactWorkLoad();
  SumEnvaluedWorkLoad();
  SumInvest();
  SumFactInvest();
  SumEnvaluedInvest();
  SumAnticipateCostDays();
  SumOptimismCostDays();
  SumPessimismCostDays();
  SumProcessDate();
  SumTaskStatus();
  SumStartDate();
  SumEndDate();
  SumASAP_StartDate();
  SumASAP_EndDate();
  SumALAP_StartDate();
  SumALAP_EndDate();
  SumFactStartDate();
  SumFactEndDate();
  SumFFDate();
  SumCostDays();
}

} // namespace KWPrjStruct
