// A dependency between two schedulable nodes: the predecessor (FrontTask)
// constrains the successor (Task), which owns the link. Lags count work days.
#pragma once

#include <cstdint>
#include <string>

#include "tools/model/node_pool.h"
#include "tools/model/pointer_array.h"
#include "tools/model/task_data.h"

namespace KWPrjStruct {

class TVXTask;
class TVXProject;

struct tagPOINT {
  std::int32_t x = 0;
  std::int32_t y = 0;
};

class TVXTaskLink {
public:
  // Enters the predecessor's LateLinks; the caller puts it into the
  // successor's FrontLinks.
  TVXTaskLink(TVXTask* task, TVXTask* frontTask);
  virtual ~TVXTaskLink();
  TVXTaskLink(const TVXTaskLink&) = delete;
  TVXTaskLink& operator=(const TVXTaskLink&) = delete;

  // Links live in the node pool (see node_pool.h).
  KW_POOLED_ALLOCATION

  // What the scheduler reads of every link comes first, on the link's first
  // line (links, like tasks, start on a line of their own), with the serial:
  // walks that take the links in the project's order read it beside the ends.
  TVXTask* FrontTask;  // predecessor
  double FreeTime = 0;  // lag in work days (negative: lead)
  TFrontType Type = ftFinishStart;
  std::uint8_t EditFlags = 1;  // bit 0 IsNew, bit 1 IsModified
  TVXTask* Task;       // successor, owner of the link

private:
  std::uint64_t FSerial;

public:
  TVXProject* Project;

  // Route of the link in the network chart; only that chart writes them.
  tagPOINT Points[6];
  std::int32_t PointCount = 0;
  std::int32_t BridgeSegment = 0;
  tagPOINT* Bridges = nullptr;  // allocated with new[], freed by the destructor
  std::int32_t BridgeCount = 0;

  // Both raise "前置任务类型未定义" for a type outside 1-4 and then change
  // nothing; code that loads links checks the stored value with CheckType.
  void Assign(const TVXTaskLink* source);
  void SetType(TFrontType value);
  static void CheckType(int value);
  void SetFreeTime(double value);
  bool GetIsNew() const { return (EditFlags & 1) != 0; }
  void SetIsNew(bool value) { EditFlags = value ? (EditFlags | 1) : (EditFlags & ~1); }
  bool GetIsModified() const { return (EditFlags & 2) != 0; }
  void SetIsModified(bool value) { EditFlags = value ? (EditFlags | 2) : (EditFlags & ~2); }
  void ResetEditStatus() { EditFlags = 0; }

  // Both ends set, both critical, and a type 1..4.
  bool GetCritical() const;
  // Work days strictly between the two dates, on the successor's calendar.
  int WorkDayCount(TDateTime a, TDateTime b) const;
  bool IsForeign() const;

  // Creation order within the project; the link iterators keep this order.
  std::uint64_t Serial() const { return FSerial; }
};

// One entry of the deleted-link log.
struct TDeletedTaskLinkItem {
  std::string TaskID;       // the successor's TaskID
  std::string FrontTaskID;  // the predecessor's TaskID
};

// The deleted-link log; it owns its items.
class TVXDeletedTaskLinks : public VXFunction::PointerArray<TDeletedTaskLinkItem> {
public:
  TVXDeletedTaskLinks();
};

} // namespace KWPrjStruct
