// The data record of every node of a project tree: planned, actual and
// estimated figures, dates, codes and flags. Setters store a value only when
// it differs, mark the node modified and re-derive the parent's value from all
// its children, so summary tasks always show what lies below them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/base/date_time.h"
#include "tools/model/node_pool.h"

namespace KWPrjStruct {

using sys::TDateTime;

// Node kinds.
enum TTaskType : std::uint8_t {
  ttProject = 0,
  ttTask = 1,
  ttAbstractTask = 2,
  ttForeignProject = 3,
};

// Scheduling kind of a task, and of the project (1 forward, 2 backward).
enum TPlanType : std::uint8_t {
  ptASAP = 1,     // as soon as possible
  ptALAP = 2,     // as late as possible
  ptMSO = 3,      // must start on
  ptMFO = 4,      // must finish on
  ptSNLT = 5,     // start no later than
  ptFNLT = 6,     // finish no later than
  ptSNET = 7,     // start no earlier than
  ptFNET = 8,     // finish no earlier than
};

enum TTaskStatus : std::uint8_t {
  tsNotStarted = 0,
  tsStarted = 1,
  tsFinished = 2,
  tsStopped = 3,
};

// Link types.
enum TFrontType : std::uint8_t {
  ftFinishStart = 1,
  ftStartStart = 2,
  ftFinishFinish = 3,
  ftStartFinish = 4,
};

// A date counts as set when it lies after day 5 of the date scale.
constexpr double kUnsetDateLimit = 5.0;

// Chinese name of a plan type; "未定义" for any value outside 1..8.
std::string PlanTypeName(int planType);

class TVXPrjObject;
class TVXProject;

class TTaskData {
public:
  TTaskData();
  virtual ~TTaskData();
  TTaskData(const TTaskData&) = delete;
  // Copies the record through the setters in a fixed order (see the .cpp).
  TTaskData& operator=(const TTaskData& source);

  // Nodes live in the node pool (see node_pool.h).
  KW_POOLED_ALLOCATION

  // Writes the defaults directly: no setter, no flag, no roll-up.
  void InitData();

  // ---- Fields -----------------------------------------------------------
  // Grouped by who reads them together, so that a walk over many nodes
  // touches few cache lines of each: the WBS rebuild reads the code and the
  // edit mark (beside the object's head); the scheduler, the roll-ups and the
  // charts' layouts read and write the block of durations, dates and floats
  // at the end, next to the fields of TVXPrjObject they read with them;
  // renumbering writes Index and OrderPos.
  std::string WBS;
  std::uint8_t EditFlags = 0;        // bit 0 IsNew, bit 1 IsModified
  TTaskStatus TaskStatus = tsNotStarted;
  bool CheckItem = false;
  std::int32_t VitalLevel = 0;
  std::string TaskID;
  std::string Name;
  std::string Desc;
  double FactCostDays = 0;
  double FactWorkLoad = 0;
  double EnvaluedWorkLoad = 0;
  double Invest = 0;
  double FactInvest = 0;
  double EnvaluedInvest = 0;
  double OptimismCostDays = 0;
  double AnticipateCostDays = 0;
  double PessimismCostDays = 0;
  double RiskProbability = 0;
  double RiskQty = 0;
  // The Gantt chart's layout reads the progress and actual dates of every
  // row, with the plan dates: one line for the three.
  TDateTime ProcessDate = 0;
  TDateTime FactStartDate = 0;
  TDateTime FactEndDate = 0;
  double RiskLoss = 0;
  double PlanWorkLoad = 0;           // no setter
  double Proportion = 100;
  std::string ForeignID;
  std::int32_t ForeignChangeFlag = 0;
  std::int32_t PlanAdjFlag = 0;
  std::int32_t StopResumeState = 0;  // 0 none, 1 work stopped, other: resumed (no setter)
  std::int32_t WorkLoadType = 0;
  std::string Code;
  std::string SmartCode;
  std::string ResponsibleUnit;       // no setter
  std::string StaffOrganization;     // no setter
  std::string PrjCode;

  // The names the charts and views use for three of the fields above.
  std::string& DutyUnit{ResponsibleUnit};
  std::int32_t& StopResume{StopResumeState};
  std::string& StaffOrganize{StaffOrganization};

  TDateTime LimitedStartDate = 0;  // constraint date of plan types 3, 5, 7
  TDateTime LimitedEndDate = 0;    // constraint date of plan types 4, 6, 8

  // The scheduling block (see above), two cache lines, the second shared
  // with the first fields of TVXPrjObject. It starts on a line boundary
  // (nodes come from the node pool, aligned to lines). The first line holds
  // the renumbering fields and the plan dates; the second what the scheduler
  // reads of every task (duration, plan type, its slot in TVXPrjObject) and
  // writes beside the dates, with the free-float window, which the
  // double-code chart sums and reads with all of the block on every layout.
  alignas(TNodePool::kAlignment) std::int32_t Index = 0;

protected:
  // Book-keeping of the tree node (see TVXPrjObject), kept beside Index: the
  // node's position in its project's preorder, and whether it lies inside a
  // foreign project.
  std::int32_t OrderPos = -1;
  bool InForeign = false;

public:
  // The node's position in its project's preorder (-1 outside a tree); two
  // nodes of one tree never share it, so a reader that walks many nodes can
  // tell them apart by it without leaving the line it reads their dates from.
  std::int32_t PreorderPos() const { return OrderPos; }

  bool Critical = false;
  // On the line of the plan dates (in a gap beside Critical), which the
  // charts read with it.
  bool MileStone = false;
  // Counts the changes made through the setters (loading included) and by
  // InitData; a reader that keeps something made from fields only setters
  // write (a label's text, its width) knows it still holds while the count
  // is unchanged. Beside the plan dates, which such readers read anyway.
  std::uint32_t EditCount = 0;
  TDateTime StartDate = 0;
  TDateTime EndDate = 0;
  TDateTime ASAP_StartDate = 0;
  TDateTime ASAP_EndDate = 0;
  TDateTime ALAP_StartDate = 0;
  TDateTime ALAP_EndDate = 0;
  TDateTime FFStartDate = 0;
  TDateTime FFEndDate = 0;
  double CostDays = 0;
  TDateTime CalcStartDate = 0;
  TDateTime CalcEndDate = 0;
  double FreeDays = 0;
  double TotalDiff = 0;
  TPlanType PlanType = ptASAP;

  // Process-wide steering flags. While ReadingData is set, setters store
  // values but mark nothing modified and roll nothing up, and no WBS codes are
  // built. Moving is set by the project while it moves nodes.
  static bool ReadingData;
  static bool Moving;

  // ---- Edit flags -------------------------------------------------------
  bool GetIsNew() const { return (EditFlags & 1) != 0; }
  void SetIsNew(bool value) { EditFlags = value ? (EditFlags | 1) : (EditFlags & ~1); }
  bool GetIsModified() const { return (EditFlags & 2) != 0; }
  void SetIsModified(bool value) { EditFlags = value ? (EditFlags | 2) : (EditFlags & ~2); }

  // ---- Setters ----------------------------------------------------------
  void SetDesc(const std::string& value);
  void SetForeignID(const std::string& value);
  void SetPrjCode(const std::string& value);
  void SetCode(const std::string& value);
  void SetTaskID(const std::string& value);
  void SetSmartCode(const std::string& value);
  void SetName(const std::string& value);
  void SetProportion(double value);
  void SetRiskProbability(double value);
  void SetRiskQty(double value);
  void SetRiskLoss(double value);
  void SetFreeDays(double value);
  void SetTotalDiff(double value);
  void SetVitalLevel(int value);
  void SetWorkLoadType(int value);
  void SetForeignChangeFlag(int value);
  void SetPlanAdjFlag(int value);
  void SetMileStone(bool value);
  void SetCritical(bool value);
  void SetPlanType(TPlanType value);
  void SetFactCostDays(double value);
  void SetFactWorkLoad(double value);
  void SetEnvaluedWorkLoad(double value);
  void SetInvest(double value);
  void SetFactInvest(double value);
  void SetEnvaluedInvest(double value);
  void SetAnticipateCostDays(double value);
  void SetOptimismCostDays(double value);
  void SetPessimismCostDays(double value);
  void SetCostDays(double value);
  // The scheduler counts only whole work days, so a task whose duration
  // truncates to 0 is a milestone everywhere, the roll-ups included.
  bool HasWholeDays() const { return static_cast<long long>(CostDays) > 0; }
  void SetProcessDate(TDateTime value);
  void SetFactStartDate(TDateTime value);
  void SetFactEndDate(TDateTime value);
  void SetALAP_StartDate(TDateTime value);
  void SetALAP_EndDate(TDateTime value);
  void SetASAP_StartDate(TDateTime value);
  void SetASAP_EndDate(TDateTime value);
  void SetStartDate(TDateTime value);
  void SetEndDate(TDateTime value);
  void SetTaskStatus(TTaskStatus value);
  void SetWBS(const std::string& value);
  void SetCheckItem(bool value);
  void SetIndex(int value) { Index = value; }
  void SetTaskType(int) {}
  void SetGroupID(const std::string&) {}

  // ---- Derived values ---------------------------------------------------
  int GetTaskType() const;
  std::string GetGroupID() const;
  std::string GetForeignID() const;
  std::string GetSortCode() const;
  // The constraint date of the plan type, or today's date when it has none.
  TDateTime GetptyLimitedDate() const;
  void SetptyLimitedDate(TDateTime value);
  // Planned progress in percent.
  double GetWorkLoad() const;
  virtual int GetCumulateDays();

  // ---- Roll-ups: each reads the children and writes this node's field ----
  void SumFactWorkLoad();
  void SumEnvaluedWorkLoad();
  void SumInvest() {}
  void SumFactInvest() {}
  void SumEnvaluedInvest();
  void SumAnticipateCostDays();
  void SumOptimismCostDays();
  void SumPessimismCostDays();
  void SumTaskStatus();
  void SumMileStone();
  void SumFactCostDays();
  void SumCostDays();
  void SumProcessDate();
  void SumStartDate();
  void SumEndDate();
  void SumASAP_StartDate();
  void SumASAP_EndDate();
  void SumALAP_StartDate();
  void SumALAP_EndDate();
  void SumFactStartDate();
  void SumFactEndDate();
  void SumFFDate();
  void SumStartEndDate();
  void SumAll();
  // The six planned dates and CostDays of a summary from its children as they
  // stand, stored directly (marked modified where they change) without rolling
  // anything further up: the scheduler calls it for every summary it touched,
  // children first, so each is computed once and from final values.
  void RollUpPlannedSpan();

protected:
  // Stores value when it differs. True only for a real change outside
  // loading on a node that has a parent to roll up into.
  template <class T>
  bool CompareSetValue(T& field, const T& value) {
    if (field == value)
      return false;
    field = value;
    ++EditCount;
    if (ReadingData)
      return false;
    SetIsModified(true);
    return !IsRootNode();
  }

private:
  TVXPrjObject* Node();
  const TVXPrjObject* Node() const;
  TVXPrjObject* ParentNode() const;
  TVXProject* Root() const;
  bool IsRootNode() const;
  // The shared shape of the six planned-date roll-ups.
  enum class DateRoll { Start, End, AsapStart, AsapEnd, AlapStart, AlapEnd };
  void SumPlannedDate(DateRoll which);
  // The value of a planned-date roll-up; false when the node keeps its date
  // (the fixed end of a project's span).
  bool PlannedDateOf(DateRoll which, double& result);
  double& PlannedField(DateRoll which);
  // The value of SumCostDays; false for a node that keeps its own.
  bool CostDaysOf(double& result);
};

} // namespace KWPrjStruct
